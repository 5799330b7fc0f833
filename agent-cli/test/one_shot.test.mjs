// Sign-in, usage, sign-out, memory and own keys as one-shot runs of the real process.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { CLI, base_env, run_once, start_agent, temp_dir } from './helpers.mjs';
import { memory_delay_ms } from '../src/env.js';

const usage = (agent_dir) => run_once(['usage', '--json'], { agent_dir }).records[0];

describe('sign-in, usage and sign-out', () => {
  it('is not signed in, signs in, reports usage, signs out', async () => {
    const agent_dir = temp_dir();
    assert.equal(usage(agent_dir).error.code, 'not_signed_in');
    const login = run_once(['login', '--json'], { agent_dir, input: undefined });
    // spawnSync closes the input at once, which cancels the sign-in.
    assert.equal(login.records[0].event, 'code');
    assert.deepEqual([login.records[1].event, login.records[1].reason], ['error', 'cancelled']);
    assert.equal(usage(agent_dir).error.code, 'not_signed_in');

    const child = spawn(process.execPath, [CLI, 'login', '--json'], { env: base_env(agent_dir), stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    const code = await new Promise((resolve) => child.on('exit', resolve));
    const [first, second] = out.trim().split('\n').map((l) => JSON.parse(l));
    assert.equal(code, 0);
    assert.match(first.user_code, /^[A-Z]{4}-[A-Z]{4}$/);
    assert.match(first.url, /^https:\/\/.*code=/);
    assert.equal(second.event, 'done');
    child.stdin.destroy();

    const answer = usage(agent_dir);
    assert.equal(answer.account_status, 'active');
    for (const limit of [answer.limits.five_hour, answer.limits.weekly]) {
      assert.ok(limit.limit_micros > 0 && limit.used_micros >= 0 && limit.resets_in_seconds > 0);
    }
    assert.equal(typeof answer.plan.label, 'string');
    run_once(['logout'], { agent_dir });
    assert.equal(usage(agent_dir).error.code, 'not_signed_in');
  });

  it('reports a refused sign-in as an error record', async () => {
    const agent_dir = temp_dir();
    const child = spawn(process.execPath, [CLI, 'login', '--json'], { env: base_env(agent_dir, { ZANDREL_STANDIN_LOGIN: 'refuse', ZANDREL_LANG: 'fr' }), stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    await new Promise((resolve) => child.on('exit', resolve));
    const last = JSON.parse(out.trim().split('\n').at(-1));
    assert.deepEqual([last.event, last.reason, last.message], ['error', 'denied', 'La connexion a été refusée.']);
    assert.equal(usage(agent_dir).error.code, 'not_signed_in');
  });
});

describe('memory', () => {
  const memory = (agent_dir, verb, payload) => {
    const text = typeof payload === 'string' ? payload : JSON.stringify(payload);
    return run_once(['memory', verb, '--json', '--payload', text], { agent_dir }).records[0];
  };

  it('holds answers back only as the delay setting says', () => {
    const cases = [
      [undefined, { cwd: '/w/p' }, 0],
      ['250', { cwd: '/w/p' }, 250],
      ['250', {}, 250],
      ['250:p', { cwd: '/w/p' }, 250],
      ['250:p', { cwd: '/w/q' }, 0],
      ['250:p', {}, 0],
      ['250:p', 'not json', 0],
      ['soon', { cwd: '/w/p' }, 0],
      ['-5', { cwd: '/w/p' }, 0],
    ];
    for (const [setting, payload, ms] of cases) {
      const env = setting === undefined ? {} : { ZANDREL_STANDIN_MEMORY_DELAY: setting };
      const text = typeof payload === 'string' ? payload : JSON.stringify(payload);
      assert.equal(memory_delay_ms(text, env), ms, `${setting} ${text}`);
    }
  });

  it('adds, lists, updates and removes notes per scope', () => {
    const agent_dir = temp_dir();
    const cwd = '/work/projects/app';
    const added = memory(agent_dir, 'add', { cwd, scope: 'workspace', root: cwd, text: ' Uses tabs ', kind: 'convention' });
    assert.equal(added.ok, true);
    assert.equal(added.added, 1);
    const [note] = added.state.workspace.entries;
    assert.deepEqual([note.text, note.kind, note.source], ['Uses tabs', 'convention', 'user']);
    assert.equal(added.state.workspace.name, 'app');
    memory(agent_dir, 'add', { scope: 'global', root: '', text: 'Prefers short answers', kind: 'preference' });
    const listed = memory(agent_dir, 'list', { cwd });
    assert.equal(listed.state.global.entries.length, 1);
    assert.equal(listed.state.workspaces.length, 1);
    assert.ok(listed.state.global.firstSeenAt > 0);
    assert.equal(memory(agent_dir, 'update', { scope: 'workspace', root: cwd, id: note.id, text: 'Uses spaces' }).ok, true);
    assert.equal(memory(agent_dir, 'list', { cwd }).state.workspace.entries[0].text, 'Uses spaces');
    assert.equal(memory(agent_dir, 'remove', { scope: 'workspace', root: cwd, id: note.id }).ok, true);
    assert.equal(memory(agent_dir, 'remove', { scope: 'workspace', root: cwd, id: note.id }).error, 'not_found');
    assert.equal(memory(agent_dir, 'delete_workspace', { root: cwd }).state.workspaces.length, 0);
    assert.equal(memory(agent_dir, 'list', {}).state.workspace, null);
  });

  it('refuses bad notes with the right codes and keeps the limits', () => {
    const agent_dir = temp_dir();
    const add = (text, extra = {}) => memory(agent_dir, 'add', { scope: 'global', root: '', text, kind: 'note', ...extra }).error;
    const cases = [
      ['   ', 'empty'],
      ['x'.repeat(601), 'too_long'],
      ['é'.repeat(600), undefined], // characters count, not bytes
      ['my api_key = sk-abcdefghijklmnopqrstuv', 'secret'],
      ['token: ghp_abcdefghijklmnopqrstuvwxyz123456', 'secret'],
      ['fine', 'bad_input', { scope: 'team' }],
      ['fine', 'bad_input', { kind: 'gossip' }],
      [42, 'bad_input'],
    ];
    for (const [text, code, extra] of cases) assert.equal(add(text, extra), code, JSON.stringify(text).slice(0, 30));
    assert.equal(memory(agent_dir, 'add', 'not json').error, 'bad_input');
    assert.equal(memory(agent_dir, 'add', '[1]').error, 'bad_input');
    const notes = Array.from({ length: 70 }, (_, k) => `note ${k}`);
    assert.equal(memory(agent_dir, 'import', { notes }).added, 59); // one note is there already
    assert.equal(add('one too many'), 'full');
    assert.equal(memory(agent_dir, 'list', {}).state.global.entries.length, 60);
  });

  it('honours the settings, imports old notes and clears scopes', () => {
    const agent_dir = temp_dir();
    assert.equal(memory(agent_dir, 'settings', { patch: { global: false } }).state.settings.global, false);
    assert.equal(memory(agent_dir, 'add', { scope: 'global', root: '', text: 'x', kind: 'note' }).error, 'disabled');
    assert.equal(memory(agent_dir, 'settings', { patch: { global: 'yes' } }).error, 'bad_input');
    memory(agent_dir, 'settings', { patch: { global: true } });
    const imported = memory(agent_dir, 'import', { notes: ['first', 'first', '', 'second', 7] });
    assert.equal(imported.added, 2);
    memory(agent_dir, 'add', { scope: 'workspace', root: '/p', text: 'w', kind: 'fact' });
    assert.equal(memory(agent_dir, 'clear', { scope: 'global' }).state.global.entries.length, 0);
    const all = memory(agent_dir, 'clear', { scope: 'all', cwd: '/p' });
    assert.equal(all.state.workspace.entries.length, 0);
  });

  it('counts conversations and runs per workspace', async () => {
    const agent_dir = temp_dir();
    const project = temp_dir();
    const agent = start_agent({ project, agent_dir });
    await agent.prompt('one');
    await agent.prompt('two');
    await agent.close();
    const { state } = memory(agent_dir, 'list', { cwd: project });
    assert.deepEqual([state.workspace.sessions, state.workspace.turns], [1, 2]);
    assert.deepEqual([state.global.sessions, state.global.turns], [1, 2]);
  });

  it('answers unreadable for a damaged store and leaves it as it was', () => {
    const agent_dir = temp_dir();
    const file = path.join(agent_dir, 'memory', 'store.json');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, '{"settings": ');
    assert.equal(memory(agent_dir, 'add', { scope: 'global', root: '', text: 'x', kind: 'note' }).error, 'unreadable');
    assert.equal(fs.readFileSync(file, 'utf8'), '{"settings": ');
  });
});

describe('own provider keys', () => {
  const KEY = 'or-live-7f3c9a1b2d4e6f80';

  it('stores a key from standard input only, never prints it, and offers its models', async () => {
    const agent_dir = temp_dir();
    const status = () => run_once(['byok', 'status', '--json'], { agent_dir }).records[0];
    assert.deepEqual(status().providers.map((p) => [p.id, p.saved]), [['opencode', false], ['opencode-go', false], ['openrouter', false]]);
    const saved = run_once(['byok', 'key', 'openrouter', '--json'], { agent_dir, input: JSON.stringify({ key: KEY }) + '\n' });
    assert.equal(saved.records[0].ok, true);
    assert.ok(!saved.stdout.includes(KEY) && !saved.stderr.includes(KEY));
    const file = path.join(agent_dir, 'byok.json');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.equal(status().providers.find((p) => p.id === 'openrouter').saved, true);
    assert.ok(!JSON.stringify(status()).includes(KEY));

    // A running agent offers the provider's models; its command line never holds the key.
    const project = temp_dir();
    const agent = start_agent({ project, agent_dir });
    agent.send({ type: 'get_available_models', id: 'm' });
    const models = await agent.wait((r) => r.id === 'm');
    assert.ok(models.data.models.some((m) => m.provider === 'openrouter'));
    assert.ok(!fs.readFileSync(`/proc/${agent.child.pid}/cmdline`, 'utf8').includes(KEY));
    assert.ok(!JSON.stringify(agent.records).includes(KEY));
    await agent.close();

    assert.equal(run_once(['byok', 'remove', 'openrouter', '--json'], { agent_dir }).records[0].ok, true);
    assert.equal(status().providers.find((p) => p.id === 'openrouter').saved, false);
  });

  it('refuses keys on the command line, bad providers and bad input', () => {
    const agent_dir = temp_dir();
    const on_line = run_once(['byok', 'key', 'openrouter', KEY, '--json'], { agent_dir });
    assert.equal(on_line.records.length, 0);
    assert.ok(!on_line.stderr.includes(KEY) && on_line.code !== 0);
    const cases = [
      [['byok', 'key', 'someone', '--json'], JSON.stringify({ key: KEY })],
      [['byok', 'key', 'opencode', '--json'], 'not json'],
      [['byok', 'key', 'opencode', '--json'], JSON.stringify({ key: '   ' })],
      [['byok', 'key', 'opencode', '--json'], JSON.stringify({ key: 'two words' })],
      [['byok', 'key', 'opencode', '--json'], ''],
    ];
    for (const [words, input] of cases) {
      const r = run_once(words, { agent_dir, input });
      assert.deepEqual(r.records[0], { ok: false, error: 'bad_input' }, input);
    }
    assert.equal(fs.existsSync(path.join(agent_dir, 'byok.json')), false);
  });
});

describe('command line', () => {
  it('fails with a usage text for unknown commands and modes', () => {
    const agent_dir = temp_dir();
    for (const words of [['frobnicate'], [], ['--mode', 'json'], ['--mode', 'rpc', '--permission-mode', 'yolo']]) {
      const r = run_once(words, { agent_dir });
      assert.equal(r.records.length, 0);
      assert.notEqual(r.code, 0);
      assert.match(r.stderr, /unknown command|no command|unsupported/);
    }
  });
});
