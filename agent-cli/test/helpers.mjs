// Test helpers: the stand-in as a real child process with pipes, and temporary folders.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const CLI = process.env.ZANDREL_TEST_CLI || path.join(here, '..', 'src', 'bin.js');
export const SRC = path.dirname(CLI);

export function temp_dir(prefix = 'standin-') {
  return fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
}

export function base_env(agent_dir, extra = {}) {
  const env = { ...process.env, ZANDREL_CODING_AGENT_DIR: agent_dir, ZANDREL_STANDIN_DELAY_MS: '0', ZANDREL_STANDIN_LOGIN_DELAY_MS: '50', ...extra };
  for (const k of ['ZANDREL_LANG', 'ZANDREL_DESKTOP', 'ZANDREL_STANDIN_LOGIN']) if (!(k in extra)) delete env[k];
  return env;
}

// Runs a one-shot command; gives { records, stdout, stderr, code }.
export function run_once(words, { agent_dir, input, env = {} }) {
  const r = spawnSync(process.execPath, [CLI, ...words], { env: base_env(agent_dir, env), input: input ?? '', encoding: 'utf8', timeout: 20000 });
  const records = r.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  return { records, stdout: r.stdout, stderr: r.stderr, code: r.status };
}

// An agent in the machine-protocol mode with helpers to call it and wait for records.
export function start_agent({ project, agent_dir, mode = 'ask', env = {} }) {
  const child = spawn(process.execPath, [CLI, '--mode', 'rpc', '--permission-mode', mode], {
    cwd: project, env: base_env(agent_dir, { PWD: project, ...env }), stdio: ['pipe', 'pipe', 'pipe'],
  });
  const records = [];
  const waiters = [];
  let buffer = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      const rec = JSON.parse(line); // every output line must be JSON
      records.push(rec);
      for (const w of [...waiters]) if (w.test(rec)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(rec); }
    }
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  let next_id = 0;
  const agent = {
    child, records, exited, get stderr() { return stderr; },
    send(obj) { child.stdin.write((typeof obj === 'string' ? obj : JSON.stringify(obj)) + '\n'); },
    // Waits for the first record (from index `from` on) that passes the test.
    wait(test, { from = 0, timeout = 10000 } = {}) {
      const found = records.slice(from).find(test);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`timed out; last records: ${JSON.stringify(records.slice(-5))}\n${stderr}`)), timeout);
        waiters.push({ test, resolve: (r) => { clearTimeout(timer); resolve(r); } });
      });
    },
    async call(req) {
      const id = `t${++next_id}`;
      const from = records.length;
      agent.send({ ...req, id });
      return agent.wait((r) => r.type === 'response' && r.id === id, { from });
    },
    async data(req) {
      const r = await agent.call(req);
      if (!r.success) throw new Error(`${req.type} failed: ${r.error}`);
      return r.data;
    },
    // Sends a prompt and gives the records of the run it starts, up to agent_settled.
    async prompt(message, extra = {}) {
      const from = records.length;
      const r = await agent.call({ type: 'prompt', message, ...extra });
      if (!r.success) throw new Error(`prompt failed: ${r.error}`);
      await agent.wait((x) => x.type === 'agent_settled', { from });
      return records.slice(from);
    },
    // Sends a prompt that asks for permission, answers the dialog and gives the parsed
    // permission details, the dialog and the run's records.
    async with_permission(message, answer) {
      const from = records.length;
      const done = agent.prompt(message);
      const meta = JSON.parse((await agent.wait((r) => r.statusKey === 'zandrel-permission', { from })).statusText);
      const dialog = await agent.dialog(from);
      agent.send({ type: 'extension_ui_response', id: dialog.id, ...answer });
      return { meta, dialog, run: await done };
    },
    dialog(from = 0, method = 'select') {
      return agent.wait((r) => r.type === 'extension_ui_request' && r.method === method, { from });
    },
    async close() {
      child.stdin.end();
      return exited;
    },
  };
  return agent;
}

export const text_of = (records) => records
  .filter((r) => r.type === 'message_update' && r.assistantMessageEvent.type === 'text_delta')
  .map((r) => r.assistantMessageEvent.delta).join('');

export const of_type = (records, type) => records.filter((r) => r.type === type);
