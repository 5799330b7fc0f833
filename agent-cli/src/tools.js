// The file and command tools: they really act in the project folder.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { unified_diff } from './diff.js';

export const MAX_OUTPUT = 50_000;
const MAX_READ_BYTES = 256 * 1024;
const PROTECTED_PARTS = new Set(['.git', '.ssh', '.gnupg', '.zandrel']);

// Absolute path of a tool's path argument, and whether it lies outside the project
// (links in the existing part of the path are followed).
export function resolve_in_project(cwd, given) {
  const absolute = path.resolve(cwd, given || '.');
  const real_root = real_or_self(cwd);
  const real_target = real_or_self(absolute);
  const rel = path.relative(real_root, real_target);
  const outside = rel === '..' || rel.startsWith('..' + path.sep) || path.isAbsolute(rel);
  return { absolute, outside, relative: outside ? absolute : (rel || '.') };
}

// realpath of the longest existing prefix, with the rest appended.
function real_or_self(p) {
  let head = p;
  const tail = [];
  for (;;) {
    try {
      return path.join(fs.realpathSync(head), ...tail);
    } catch {
      const parent = path.dirname(head);
      if (parent === head) return p;
      tail.unshift(path.basename(head));
      head = parent;
    }
  }
}

export function is_protected(relative) {
  const parts = relative.split(path.sep);
  return parts.some((part) => PROTECTED_PARTS.has(part) || part === '.env' || part.startsWith('.env.'));
}

const DANGEROUS = [
  /\brm\s+(-[a-zA-Z]*\s+)*-[a-zA-Z]*[rR][a-zA-Z]*\b/, /\bsudo\b/, /\bmkfs\b/, /\bdd\s+.*\bof=/,
  /\b(shutdown|reboot|poweroff)\b/, /\bgit\s+push\b.*(--force|-f)\b/, /\bgit\s+reset\s+--hard\b/,
  /\bchmod\s+-R\b/, /:\(\)\s*\{/, />\s*\/dev\/sd/,
];

export function is_dangerous_command(command) {
  return DANGEROUS.some((re) => re.test(command));
}

function ok(text, details) {
  return { text, details, is_error: false };
}
function fail(text) {
  return { text, is_error: true };
}

export function tool_read(cwd, args) {
  const { absolute, relative } = resolve_in_project(cwd, args.path);
  let stat;
  try {
    stat = fs.statSync(absolute);
  } catch (err) {
    return fail(`Cannot read ${relative}: ${err.code === 'ENOENT' ? 'no such file' : err.message}`);
  }
  if (stat.isDirectory()) return fail(`${relative} is a folder; list it instead`);
  const fd = fs.openSync(absolute, 'r');
  try {
    const buf = Buffer.alloc(Math.min(stat.size, MAX_READ_BYTES));
    const n = fs.readSync(fd, buf, 0, buf.length, 0);
    let text = buf.subarray(0, n).toString('utf8');
    if (stat.size > MAX_READ_BYTES) text += `\n[… ${stat.size - MAX_READ_BYTES} more bytes not shown]`;
    return ok(text, { path: absolute, size: stat.size });
  } finally {
    fs.closeSync(fd);
  }
}

export function tool_ls(cwd, args) {
  const { absolute, relative } = resolve_in_project(cwd, args.path);
  let entries;
  try {
    entries = fs.readdirSync(absolute, { withFileTypes: true });
  } catch (err) {
    return fail(`Cannot list ${relative}: ${err.code === 'ENOENT' ? 'no such folder' : err.message}`);
  }
  const names = entries.map((e) => (e.isDirectory() ? `${e.name}/` : e.name)).sort();
  return ok(names.length ? names.join('\n') : '(empty folder)', { count: names.length });
}

export function tool_write(cwd, args) {
  const { absolute, relative } = resolve_in_project(cwd, args.path);
  let before = '';
  try {
    before = fs.readFileSync(absolute, 'utf8');
  } catch (err) {
    if (err.code !== 'ENOENT') return fail(`Cannot write ${relative}: ${err.message}`);
  }
  try {
    fs.mkdirSync(path.dirname(absolute), { recursive: true });
    fs.writeFileSync(absolute, args.content);
  } catch (err) {
    return fail(`Cannot write ${relative}: ${err.message}`);
  }
  const lines = args.content === '' ? 0 : args.content.replace(/\n$/, '').split('\n').length;
  return ok(`Wrote ${lines} lines to ${relative}`, { diff: unified_diff(before, args.content, relative) });
}

export function tool_edit(cwd, args) {
  const { absolute, relative } = resolve_in_project(cwd, args.path);
  let before;
  try {
    before = fs.readFileSync(absolute, 'utf8');
  } catch (err) {
    return fail(`Cannot edit ${relative}: ${err.code === 'ENOENT' ? 'no such file' : err.message}`);
  }
  let after = before;
  for (const { oldText, newText } of args.edits) {
    if (oldText === '') {
      after = after + (after === '' || after.endsWith('\n') ? '' : '\n') + newText;
      continue;
    }
    const at = after.indexOf(oldText);
    if (at < 0) return fail(`Cannot edit ${relative}: the text "${oldText}" was not found`);
    after = after.slice(0, at) + newText + after.slice(at + oldText.length);
  }
  try {
    fs.writeFileSync(absolute, after);
  } catch (err) {
    return fail(`Cannot edit ${relative}: ${err.message}`);
  }
  return ok(`Edited ${relative}`, { diff: unified_diff(before, after, relative) });
}

const running_commands = new Set();

// Ends every command still running (the agent is exiting).
export function kill_all_commands() {
  for (const kill of running_commands) kill();
}

// Runs a shell command in the project folder. on_output gets each new piece of output.
// Returns { promise, kill } where the promise gives { output, exitCode, cancelled, truncated }.
export function run_command(cwd, command, on_output = () => {}) {
  const child = spawn('/bin/sh', ['-c', command], { cwd, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  let truncated = false;
  let cancelled = false;
  const take = (chunk) => {
    let piece = chunk.toString('utf8');
    if (truncated) return;
    if (output.length + piece.length > MAX_OUTPUT) {
      piece = piece.slice(0, MAX_OUTPUT - output.length);
      truncated = true;
    }
    output += piece;
    if (piece) on_output(piece, output);
  };
  child.stdout.on('data', take);
  child.stderr.on('data', take);
  const promise = new Promise((resolve) => {
    child.on('close', () => running_commands.delete(kill));
    child.on('error', (err) => { output += `${err.message}\n`; resolve({ output, exitCode: 127, cancelled, truncated }); });
    child.on('close', (code, signal) => {
      resolve({ output, exitCode: code ?? (signal ? 128 + (signal === 'SIGKILL' ? 9 : 15) : 1), cancelled, truncated });
    });
  });
  const kill = () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    cancelled = true;
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
  };
  running_commands.add(kill);
  return { promise, kill };
}
