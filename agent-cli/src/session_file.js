// Session files: one JSON record per line under <agent folder>/sessions/<folder name>/.
// The first line is the header; every later record has an id and the id of the record before it
// on its branch, so a file holds a tree whose current branch ends at the leaf.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export const SESSION_VERSION = 3;

export function session_folder_name(project) {
  let text = project;
  if (text.startsWith('/') || text.startsWith('\\')) text = text.slice(1);
  return `--${text.replace(/[/\\:]/g, '-')}--`;
}

export function sessions_dir(agent_dir, project) {
  return path.join(agent_dir, 'sessions', session_folder_name(project));
}

function new_record_id(taken) {
  for (;;) {
    const id = crypto.randomBytes(4).toString('hex');
    if (!taken.has(id)) return id;
  }
}

// A session that exists only in memory until its first record is appended.
export function new_session(agent_dir, project, parent_path = undefined) {
  const now = new Date();
  const id = crypto.randomUUID();
  const stamp = now.toISOString().replace(/[:.]/g, '-');
  const header = { type: 'session', version: SESSION_VERSION, id, timestamp: now.toISOString(), cwd: project };
  if (parent_path) header.parentSession = parent_path;
  return {
    path: path.join(sessions_dir(agent_dir, project), `${stamp}_${id}.jsonl`),
    header,
    records: [],
    by_id: new Map(),
    leaf_id: null,
    name: undefined,
    written: false,
  };
}

// Reads a session file; throws an Error with a readable text when it is not one.
export function open_session(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    throw new Error(err.code === 'ENOENT' ? `no session file at ${file}` : `cannot read ${file}: ${err.message}`);
  }
  const lines = text.split('\n');
  let header;
  try {
    header = JSON.parse(lines[0]);
  } catch {
    header = undefined;
  }
  if (!header || header.type !== 'session' || typeof header.cwd !== 'string' || typeof header.id !== 'string') {
    throw new Error(`${file} is not a session file`);
  }
  const session = { path: file, header, records: [], by_id: new Map(), leaf_id: null, name: undefined, written: true };
  for (const line of lines.slice(1)) {
    if (!line.trim()) continue;
    let record;
    try {
      record = JSON.parse(line);
    } catch {
      continue; // a half-written last line
    }
    if (!record || typeof record !== 'object' || typeof record.id !== 'string') continue;
    session.records.push(record);
    session.by_id.set(record.id, record);
    session.leaf_id = record.id;
    if (record.type === 'session_info') session.name = typeof record.name === 'string' ? record.name : undefined;
  }
  return session;
}

function write_line(session, record) {
  if (!session.written) {
    fs.mkdirSync(path.dirname(session.path), { recursive: true, mode: 0o700 });
    const lines = [session.header, ...session.records].map((r) => JSON.stringify(r) + '\n').join('');
    fs.writeFileSync(session.path, lines, { mode: 0o600, flag: 'wx' });
    session.written = true;
  } else {
    fs.appendFileSync(session.path, JSON.stringify(record) + '\n');
  }
}

// Appends a record after the current leaf; the record gets its id, parentId and timestamp.
export function append_record(session, fields) {
  const taken = new Set(session.by_id.keys());
  taken.add(session.header.id);
  const record = {
    type: fields.type,
    id: new_record_id(taken),
    parentId: session.leaf_id,
    timestamp: new Date().toISOString(),
    ...fields,
  };
  session.records.push(record);
  session.by_id.set(record.id, record);
  session.leaf_id = record.id;
  if (record.type === 'session_info') session.name = record.name;
  write_line(session, record);
  return record;
}

export function append_message(session, message) {
  return append_record(session, { type: 'message', message });
}

// The records from the root to the given record (the current leaf by default).
export function branch_path(session, leaf_id = session.leaf_id) {
  const out = [];
  const seen = new Set();
  let id = leaf_id;
  while (id && session.by_id.has(id) && !seen.has(id)) {
    seen.add(id);
    const record = session.by_id.get(id);
    out.push(record);
    id = record.parentId;
  }
  return out.reverse();
}

// The conversation of the current branch as protocol messages.
export function session_messages(session) {
  const out = [];
  for (const record of branch_path(session)) {
    if (record.type === 'message' && record.message) out.push(record.message);
    else if (record.type === 'compaction') {
      out.push({ role: 'compactionSummary', summary: record.summary, tokensBefore: record.tokensBefore, timestamp: Date.parse(record.timestamp) });
    } else if (record.type === 'custom_message') {
      out.push({ role: 'custom', customType: record.customType, content: record.content ?? '', display: false });
    }
  }
  return out;
}

// Starts a new session file that holds the branch up to entry_id, with the old file as its parent.
export function branch_session(agent_dir, session, entry_id) {
  if (!session.by_id.has(entry_id)) throw new Error(`no entry ${entry_id} in this conversation`);
  const next = new_session(agent_dir, session.header.cwd, session.written ? session.path : undefined);
  for (const record of branch_path(session, entry_id)) {
    if (record.type === 'session_info') continue; // the branch gets its own name
    next.records.push(record);
    next.by_id.set(record.id, record);
  }
  const kept = next.records;
  // Parents of skipped name records are bridged so the chain stays whole.
  for (let i = 0; i < kept.length; i++) {
    const parent = i === 0 ? null : kept[i - 1].id;
    if (kept[i].parentId !== parent) kept[i] = { ...kept[i], parentId: parent };
    next.by_id.set(kept[i].id, kept[i]);
  }
  next.leaf_id = kept.length ? kept[kept.length - 1].id : null;
  if (kept.length) write_line(next, kept[0]);
  return next;
}
