// Line framing on the standard streams: one JSON text per line.

export const MAX_LINE_BYTES = 64 * 1024 * 1024;

// Calls on_line for every line of the stream (a CR before the LF is dropped) and on_end once.
// A line longer than MAX_LINE_BYTES is reported through on_line as null and skipped.
export function read_lines(stream, on_line, on_end) {
  let pending = [];
  let pending_bytes = 0;
  let overlong = false;
  const finish_line = (buf) => {
    if (overlong) { overlong = false; on_line(null); return; }
    let text = buf.toString('utf8');
    if (text.endsWith('\r')) text = text.slice(0, -1);
    on_line(text);
  };
  stream.on('data', (chunk) => {
    let start = 0;
    for (;;) {
      const nl = chunk.indexOf(10, start);
      if (nl < 0) break;
      const piece = chunk.subarray(start, nl);
      if (overlong) finish_line(Buffer.alloc(0));
      else finish_line(pending.length ? Buffer.concat([...pending, piece]) : piece);
      pending = []; pending_bytes = 0;
      start = nl + 1;
    }
    if (start < chunk.length) {
      const rest = chunk.subarray(start);
      pending_bytes += rest.length;
      if (pending_bytes > MAX_LINE_BYTES) { overlong = true; pending = []; }
      else if (!overlong) pending.push(Buffer.from(rest));
    }
  });
  stream.on('end', () => {
    if (pending.length || overlong) finish_line(Buffer.concat(pending));
    on_end();
  });
  stream.on('error', () => on_end());
}

// Reads the first line of standard input (for one-shot commands that take one line).
export function read_first_line(stream) {
  return new Promise((resolve) => {
    let done = false;
    read_lines(stream, (line) => {
      if (!done) { done = true; resolve(line); }
    }, () => { if (!done) { done = true; resolve(null); } });
  });
}

let stdout_gone = false;
process.stdout.on('error', () => { stdout_gone = true; });

export function write_record(record) {
  if (stdout_gone) return;
  process.stdout.write(JSON.stringify(record) + '\n');
}
