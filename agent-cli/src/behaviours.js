// Which scripted behaviour a prompt gets. Pure: the caller passes a test for existing files.

const PATH_LIKE = /^(?:[\w.\-~]*\/[\w.\-\/~]*|[\w\-~][\w.\-~]*\.[A-Za-z0-9]+)$/;
const COWORK = /^\[Cowork Mode[^\]]*\]\n\n/;

function trim_token(token) {
  return token.replace(/^["'`(<]+|["'`),.;:!?>]+$/g, '');
}

function backticked(text) {
  const m = /`([^`\n]+)`/.exec(text);
  return m ? m[1].trim() : null;
}

// The path a prompt names after its verb: a backticked text, a path-like word, or a word that
// names an existing file (also tried with ".md").
export function find_path(text, exists = () => false) {
  const quoted = backticked(text);
  if (quoted) return quoted;
  const words = text.split(/\s+/).map(trim_token).filter(Boolean);
  const skip = new Set(['the', 'a', 'an', 'file', 'folder', 'directory', 'of', 'in', 'to', 'project', "project's", 'please']);
  for (const w of words.slice(1)) if (PATH_LIKE.test(w) && !/^https?:/.test(w)) return w;
  for (const w of words.slice(1)) {
    if (skip.has(w.toLowerCase())) continue;
    if (exists(w)) return w;
    if (exists(`${w}.md`)) return `${w}.md`;
  }
  return null;
}

function fenced(text) {
  const m = /```[^\n]*\n([\s\S]*?)```/.exec(text);
  return m ? m[1] : null;
}

function quoted_pair(text) {
  const m = /replace\s+(["`'])([\s\S]*?)\1\s+(?:with|by)\s+(["`'])([\s\S]*?)\3/i.exec(text);
  return m ? { oldText: m[2], newText: m[4] } : null;
}

function command_of(text) {
  const quoted = backticked(text);
  if (quoted) return quoted;
  const m = /\b(?:run|execute)\b:?\s+(.+)/i.exec(text);
  return m ? m[1].split('\n')[0].trim() : null;
}

export function strip_cowork(text) {
  return text.replace(COWORK, '');
}

// Returns { kind, ...details }; kinds are listed in the README.
export function choose_behaviour(raw, exists = () => false) {
  const text = strip_cowork(raw).trim();
  const lower = text.toLowerCase();
  const has = (re) => re.test(lower);

  const streamed = /\bstream (\d{1,6}) ?kb\b/.exec(lower);
  if (streamed) return { kind: 'stream', kb: Number(streamed[1]) };
  if (has(/\b(open|preview|show)\b.*\bin (the )?(in-app |app )?browser\b/)) {
    const url = /https?:\/\/\S+/.exec(text);
    if (url) return { kind: 'browser', url: trim_token(url[0]) };
    const p = find_path(text, exists);
    if (p) return { kind: 'browser', path: p };
  }
  if (has(/\b(run|execute)\b/)) {
    const command = command_of(text);
    if (command) return { kind: 'run', command };
  }
  if (has(/\b(write|create)\b/)) {
    const p = find_path(text, () => false);
    if (p) {
      const after_colon = /:\s*([^\n]+)$/.exec(text.split('\n')[0]);
      const content = fenced(text) ?? (after_colon ? `${after_colon[1].trim()}\n` : null);
      return { kind: 'write', path: p, content: content ?? 'Hello from the stand-in agent.\n' };
    }
  }
  if (has(/\b(edit|change|modify|update)\b/)) {
    const p = find_path(text, exists);
    if (p) return { kind: 'edit', path: p, edit: quoted_pair(text) };
  }
  if (has(/\b(read|show|cat|open|summari[sz]e)\b/)) {
    const p = find_path(text, exists);
    if (p) return { kind: 'read', path: p };
  }
  if (has(/\bask me\b.*\bquestions\b/)) return { kind: 'questions' };
  if (has(/\bask me\b/)) return { kind: 'question' };
  if (has(/\bplan\b/)) return { kind: 'plan' };
  if (has(/\b(todo|todos|to-do|to-dos|checklist)\b/)) return { kind: 'todos' };
  if (has(/\b(list|ls)\b/)) return { kind: 'list', path: find_path(text, exists) || '.' };
  if (has(/\bcompact(ion)?\b/)) return { kind: 'compact' };
  if (has(/\bremember\b/)) return { kind: 'remember', note: text.replace(/^.*?\bremember\b\s*(that\s+)?/i, '').trim() };
  if (has(/\bconfirm\b/)) return { kind: 'confirm' };
  if (has(/\b(choose|pick)\b/)) return { kind: 'select' };
  if (has(/\binput\b/)) return { kind: 'input' };
  if (has(/\beditor\b/)) return { kind: 'editor' };
  if (has(/\bnotify\b/)) return { kind: 'notify' };
  if (has(/\bwidget\b/)) return { kind: 'widget' };
  if (has(/\bbackground\b/)) return { kind: 'background' };
  if (has(/\bcomposer\b/)) return { kind: 'composer' };
  if (has(/\bextension error\b/)) return { kind: 'extension_error' };
  if (has(/\bretry\b/)) return { kind: 'retry' };
  if (has(/\bfail(ure)?\b/)) return { kind: 'fail' };
  if (has(/\b(slow|long)\b/)) return { kind: 'slow' };
  return { kind: 'answer' };
}
