#!/usr/bin/env node
// Stand-in for the Zandrel agent CLI: the machine-protocol mode and the one-shot commands.
// Each command loads only its own modules, so one-shot runs start quickly.
import { agent_dir, memory_delay_ms } from './env.js';
import { write_record } from './lines.js';

const USAGE = `usage: bin.js --mode rpc --permission-mode ask|accept-edits|auto
       bin.js login --json | usage --json | logout
       bin.js memory VERB --json --payload JSON
       bin.js byok status --json | byok key|remove PROVIDER --json   (the key is read from standard input)`;

// Value after a flag, or undefined.
function flag(words, name) {
  const k = words.indexOf(name);
  return k >= 0 ? words[k + 1] : undefined;
}

async function main(words) {
  const dir = agent_dir();
  if (words[0] === '--mode') {
    if (flag(words, '--mode') !== 'rpc') return fail(`unsupported mode: ${flag(words, '--mode')}`);
    const { run_rpc } = await import('./rpc.js');
    return run_rpc(dir, flag(words, '--permission-mode') ?? 'ask', process.stdin);
  }
  switch (words[0]) {
    case 'login':
      return (await import('./account.js')).run_login(dir, process.stdin);
    case 'usage':
      write_record((await import('./account.js')).usage_answer(dir));
      return 0;
    case 'logout':
      write_record((await import('./account.js')).run_logout(dir));
      return 0;
    case 'memory': {
      const delay = memory_delay_ms(flag(words, '--payload'));
      if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
      write_record((await import('./memory.js')).run_memory(dir, words[1], flag(words, '--payload')));
      return 0;
    }
    case 'byok': {
      const { run_byok } = await import('./byok.js');
      const rest = words.slice(1).filter((w) => w !== '--json');
      if (rest.length > 2) return fail('byok takes a verb and a provider; the key is read from standard input');
      write_record(await run_byok(dir, rest, process.stdin));
      return 0;
    }
    default:
      return fail(words.length ? `unknown command: ${words.join(' ')}` : 'no command given');
  }
}

function fail(text) {
  process.stderr.write(`${text}\n${USAGE}\n`);
  return 2;
}

main(process.argv.slice(2)).then(
  (code) => process.exit(code),
  (err) => { process.stderr.write(`${err.stack || err}\n`); process.exit(1); },
);
