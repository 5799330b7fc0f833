// The agent's memory: notes about the user (global) and about each workspace (project folder),
// kept in <agent folder>/memory/store.json. Answers {ok, added?, state} or {ok: false, error: code}.
import crypto from 'node:crypto';
import path from 'node:path';
import { read_json_file, with_lock, write_atomically } from './fsutil.js';

export const MAX_NOTE_CHARS = 600;
export const MAX_NOTES = 60;
export const KINDS = ['preference', 'convention', 'fact', 'lesson', 'workflow', 'overview', 'note'];
const SETTING_KEYS = ['enabled', 'global', 'workspace', 'learn'];

const SECRET_PATTERNS = [
  /\bsk-[A-Za-z0-9_\-]{16,}/, /\bAKIA[0-9A-Z]{16}\b/, /\bgh[pousr]_[A-Za-z0-9]{20,}/, /\bxox[abpr]-[A-Za-z0-9-]{10,}/,
  /-----BEGIN [A-Z ]*PRIVATE KEY-----/, /\b(password|passwd|pwd|secret|token|api[_-]?key)\s*[:=]\s*\S{4,}/i,
  /\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}/,
];

export function looks_secret(text) {
  if (SECRET_PATTERNS.some((re) => re.test(text))) return true;
  // A long unbroken run of letters and digits that mixes both, like a generated token.
  return (text.match(/[A-Za-z0-9_\-+/=]{32,}/g) || []).some((w) => /[0-9]/.test(w) && /[A-Za-z]/.test(w));
}

class MemoryError extends Error {
  constructor(code) { super(code); this.code = code; }
}
const fail = (code) => { throw new MemoryError(code); };

const store_file = (agent_dir) => path.join(agent_dir, 'memory', 'store.json');
const workspace_id = (root) => crypto.createHash('sha256').update(root).digest('hex').slice(0, 16);
const char_count = (text) => [...text].length;

function empty_store() {
  return {
    version: 1, firstSeenAt: Date.now(),
    settings: { enabled: true, global: true, workspace: true, learn: true },
    global: { entries: [], sessions: 0, turns: 0 },
    workspaces: {},
  };
}

function load(agent_dir) {
  let value;
  try {
    value = read_json_file(store_file(agent_dir));
  } catch {
    fail('unreadable');
  }
  if (value === null) return empty_store();
  if (!value.settings || !value.global || !Array.isArray(value.global.entries) || !value.workspaces || typeof value.workspaces !== 'object') {
    fail('unreadable');
  }
  return value;
}

function save(agent_dir, store) {
  try {
    write_atomically(store_file(agent_dir), JSON.stringify(store, null, 2) + '\n', 0o600);
  } catch {
    fail('unreadable');
  }
}

function state_of(store, cwd) {
  const list = Object.values(store.workspaces);
  let workspace = null;
  if (typeof cwd === 'string' && cwd !== '') {
    const w = store.workspaces[workspace_id(cwd)];
    workspace = w
      ? { root: w.root, name: w.name, entries: w.entries, sessions: w.sessions, turns: w.turns }
      : { root: cwd, name: path.basename(cwd) || cwd, entries: [], sessions: 0, turns: 0 };
  }
  return {
    settings: store.settings,
    global: { ...store.global, firstSeenAt: store.firstSeenAt },
    workspace,
    workspaces: list.sort((a, b) => b.lastUsedAt - a.lastUsedAt),
  };
}

function text_member(payload, key) {
  const v = payload[key];
  if (typeof v !== 'string') fail('bad_input');
  return v;
}

// The entry list of a scope; a workspace is created when create is set.
function scope_entries(store, payload, { create = false, check_enabled = false } = {}) {
  const scope = payload.scope;
  if (scope !== 'global' && scope !== 'workspace') fail('bad_input');
  if (check_enabled && (!store.settings.enabled || !store.settings[scope])) fail('disabled');
  if (scope === 'global') return store.global.entries;
  const root = text_member(payload, 'root');
  if (!root) fail('bad_input');
  const id = workspace_id(root);
  let w = store.workspaces[id];
  if (!w) {
    if (!create) fail('not_found');
    w = store.workspaces[id] = { id, root, name: path.basename(root) || root, lastUsedAt: Date.now(), sessions: 0, turns: 0, entries: [] };
  }
  w.lastUsedAt = Date.now();
  return w.entries;
}

function checked_text(raw) {
  const text = raw.trim();
  if (!text) fail('empty');
  if (char_count(text) > MAX_NOTE_CHARS) fail('too_long');
  if (looks_secret(text)) fail('secret');
  return text;
}

function new_entry(text, kind, source) {
  const now = Date.now();
  return { id: `m${crypto.randomBytes(5).toString('hex')}`, kind, text, source, createdAt: now, updatedAt: now };
}

function find_entry(entries, payload) {
  const id = text_member(payload, 'id');
  const k = entries.findIndex((e) => e.id === id);
  if (k < 0) fail('not_found');
  return k;
}

const VERBS = {
  list: () => ({}),
  add(store, p) {
    const kind = p.kind === undefined ? 'note' : p.kind;
    if (!KINDS.includes(kind)) fail('bad_input');
    const raw = text_member(p, 'text');
    const entries = scope_entries(store, p, { create: true, check_enabled: true });
    const text = checked_text(raw);
    if (entries.length >= MAX_NOTES) fail('full');
    entries.push(new_entry(text, kind, 'user'));
    return { added: 1 };
  },
  update(store, p) {
    const raw = text_member(p, 'text');
    const entries = scope_entries(store, p, { check_enabled: true });
    const k = find_entry(entries, p);
    entries[k] = { ...entries[k], text: checked_text(raw), updatedAt: Date.now() };
    return {};
  },
  remove(store, p) {
    const entries = scope_entries(store, p);
    entries.splice(find_entry(entries, p), 1);
    return {};
  },
  delete_workspace(store, p) {
    const id = workspace_id(text_member(p, 'root'));
    if (!store.workspaces[id]) fail('not_found');
    delete store.workspaces[id];
    return {};
  },
  settings(store, p) {
    const patch = p.patch;
    if (!patch || typeof patch !== 'object' || Array.isArray(patch)) fail('bad_input');
    const keys = Object.keys(patch);
    if (!keys.length || keys.some((k) => !SETTING_KEYS.includes(k) || typeof patch[k] !== 'boolean')) fail('bad_input');
    Object.assign(store.settings, patch);
    return {};
  },
  clear(store, p) {
    if (p.scope === 'all') {
      store.global.entries = [];
      for (const w of Object.values(store.workspaces)) w.entries = [];
    } else {
      scope_entries(store, p).length = 0;
    }
    return {};
  },
  import(store, p) {
    if (!Array.isArray(p.notes)) fail('bad_input');
    if (!store.settings.enabled || !store.settings.global) fail('disabled');
    const entries = store.global.entries;
    let added = 0;
    for (const note of p.notes) {
      if (typeof note !== 'string') continue;
      const text = note.trim();
      if (!text || char_count(text) > MAX_NOTE_CHARS || looks_secret(text)) continue;
      if (entries.some((e) => e.text === text)) continue;
      if (entries.length >= MAX_NOTES) break;
      entries.push(new_entry(text, 'note', 'user'));
      added++;
    }
    return { added };
  },
};

function with_store(agent_dir, fn) {
  try {
    return with_lock(path.join(agent_dir, 'memory', '.lock'), () => fn(load(agent_dir)));
  } catch (err) {
    if (err instanceof MemoryError) return { ok: false, error: err.code };
    return { ok: false, error: 'unavailable' };
  }
}

export function run_memory(agent_dir, verb, payload_text) {
  let payload;
  try {
    payload = JSON.parse(payload_text ?? '');
  } catch {
    return { ok: false, error: 'bad_input' };
  }
  if (!payload || typeof payload !== 'object' || Array.isArray(payload) || !Object.hasOwn(VERBS, verb)) {
    return { ok: false, error: 'bad_input' };
  }
  return with_store(agent_dir, (store) => {
    const extra = VERBS[verb](store, payload);
    if (verb !== 'list') save(agent_dir, store);
    return { ok: true, ...extra, state: state_of(store, payload.cwd) };
  });
}

// A note the agent learned during a conversation (workspace scope).
export function add_agent_note(agent_dir, root, raw) {
  return with_store(agent_dir, (store) => {
    if (!store.settings.learn) fail('disabled');
    const entries = scope_entries(store, { scope: 'workspace', root }, { create: true, check_enabled: true });
    const text = checked_text(raw);
    if (entries.length >= MAX_NOTES) fail('full');
    entries.push(new_entry(text, 'fact', 'agent'));
    save(agent_dir, store);
    return { ok: true };
  });
}

// Counts a run (and a new conversation) for the global and the workspace memory; best effort.
export function count_turn(agent_dir, root, new_session) {
  try {
    with_lock(path.join(agent_dir, 'memory', '.lock'), () => {
      const store = load(agent_dir);
      if (!store.settings.enabled) return;
      const id = workspace_id(root);
      const w = store.workspaces[id] ||= { id, root, name: path.basename(root) || root, lastUsedAt: 0, sessions: 0, turns: 0, entries: [] };
      for (const counts of [store.global, w]) {
        counts.turns += 1;
        if (new_session) counts.sessions += 1;
      }
      w.lastUsedAt = Date.now();
      save(agent_dir, store);
    }, { wait_ms: 200 });
  } catch { /* counts are not worth holding up the conversation */ }
}
