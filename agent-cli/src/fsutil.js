// File helpers shared by the stores in the agent folder.
import fs from 'node:fs';
import path from 'node:path';

// Writes through a temporary file beside the target, then renames it over the target.
export function write_atomically(target, text, mode = 0o600) {
  fs.mkdirSync(path.dirname(target), { recursive: true, mode: 0o700 });
  const tmp = `${target}.${process.pid}.tmp`;
  const fd = fs.openSync(tmp, 'w', mode);
  try {
    fs.writeSync(fd, text);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.chmodSync(tmp, mode);
  fs.renameSync(tmp, target);
}

// JSON object of a file; null when the file does not exist. Throws on unreadable or non-object content.
export function read_json_file(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return null;
    throw err;
  }
  const value = JSON.parse(text);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error(`${file} does not hold a JSON object`);
  }
  return value;
}

const sleep_sync = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// Runs fn while holding an exclusive lock file; a lock older than stale_ms is taken over.
export function with_lock(lock_file, fn, { wait_ms = 3000, stale_ms = 10000 } = {}) {
  fs.mkdirSync(path.dirname(lock_file), { recursive: true, mode: 0o700 });
  const deadline = Date.now() + wait_ms;
  for (;;) {
    try {
      fs.closeSync(fs.openSync(lock_file, 'wx', 0o600));
      break;
    } catch (err) {
      if (err.code !== 'EEXIST') throw err;
      try {
        if (Date.now() - fs.statSync(lock_file).mtimeMs > stale_ms) { fs.rmSync(lock_file, { force: true }); continue; }
      } catch { continue; }
      if (Date.now() > deadline) throw new Error('the store is locked by another process');
      sleep_sync(15);
    }
  }
  try {
    return fn();
  } finally {
    fs.rmSync(lock_file, { force: true });
  }
}
