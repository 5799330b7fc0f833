// Own provider keys: kept in <agent folder>/byok.json, readable by the user alone, never printed.
import path from 'node:path';
import { read_json_file, with_lock, write_atomically } from './fsutil.js';
import { read_first_line } from './lines.js';

export const PROVIDERS = [
  { id: 'opencode', name: 'OpenCode Zen', keys_url: 'https://opencode.ai/auth' },
  { id: 'opencode-go', name: 'OpenCode Go', keys_url: 'https://opencode.ai/auth' },
  { id: 'openrouter', name: 'OpenRouter', keys_url: 'https://openrouter.ai/keys' },
];

const keys_file = (agent_dir) => path.join(agent_dir, 'byok.json');

function read_keys(agent_dir) {
  const value = read_json_file(keys_file(agent_dir)) || {};
  return value.keys && typeof value.keys === 'object' ? value.keys : {};
}

export function saved_providers(agent_dir) {
  try {
    const keys = read_keys(agent_dir);
    return PROVIDERS.map((p) => p.id).filter((id) => typeof keys[id] === 'string' && keys[id] !== '');
  } catch {
    return [];
  }
}

function status(agent_dir) {
  const saved = new Set(saved_providers(agent_dir));
  return { ok: true, byok: true, providers: PROVIDERS.map((p) => ({ ...p, saved: saved.has(p.id) })) };
}

// A key is one line of printable characters without blanks.
function key_from_line(line) {
  if (line === null) return null;
  let value;
  try {
    value = JSON.parse(line);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || typeof value.key !== 'string') return null;
  const key = value.key.trim();
  if (!key || key.length > 4096 || /[\s\x00-\x1f\x7f]/.test(key)) return null;
  return key;
}

function change_keys(agent_dir, fn) {
  with_lock(path.join(agent_dir, '.byok.lock'), () => {
    const keys = read_keys(agent_dir);
    fn(keys);
    write_atomically(keys_file(agent_dir), JSON.stringify({ keys }, null, 2) + '\n', 0o600);
  });
}

// byok status | key PROVIDER | remove PROVIDER; the answer never holds a key.
export async function run_byok(agent_dir, words, stdin) {
  const [verb, provider] = words;
  if (verb === 'status') {
    try {
      return status(agent_dir);
    } catch {
      return { ok: false, error: 'unavailable' };
    }
  }
  if ((verb !== 'key' && verb !== 'remove') || !PROVIDERS.some((p) => p.id === provider)) {
    return { ok: false, error: 'bad_input' };
  }
  try {
    if (verb === 'key') {
      const key = key_from_line(await read_first_line(stdin));
      if (key === null) return { ok: false, error: 'bad_input' };
      change_keys(agent_dir, (keys) => { keys[provider] = key; });
      return { ok: true, provider, saved: true };
    }
    change_keys(agent_dir, (keys) => { delete keys[provider]; });
    return { ok: true, provider, saved: false };
  } catch {
    return { ok: false, error: 'unavailable' };
  }
}
