// Unified diff of two texts, by line, with three lines of context.

const CONTEXT = 3;
const MAX_CELLS = 4_000_000;

function split_lines(text) {
  if (text === '') return [];
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// Edit script as a list of [op, line] with op ' ', '-' or '+'.
function edit_script(a, b) {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let end_a = a.length, end_b = b.length;
  while (end_a > start && end_b > start && a[end_a - 1] === b[end_b - 1]) { end_a--; end_b--; }
  const mid_a = a.slice(start, end_a), mid_b = b.slice(start, end_b);
  const ops = a.slice(0, start).map((l) => [' ', l]);
  const n = mid_a.length, m = mid_b.length;
  if (n * m > MAX_CELLS) {
    for (const l of mid_a) ops.push(['-', l]);
    for (const l of mid_b) ops.push(['+', l]);
  } else {
    // Longest common subsequence table, filled from the end.
    const width = m + 1;
    const lcs = new Uint32Array((n + 1) * width);
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        lcs[i * width + j] = mid_a[i] === mid_b[j]
          ? lcs[(i + 1) * width + j + 1] + 1
          : Math.max(lcs[(i + 1) * width + j], lcs[i * width + j + 1]);
      }
    }
    let i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && mid_a[i] === mid_b[j]) { ops.push([' ', mid_a[i]]); i++; j++; }
      else if (i < n && (j === m || lcs[(i + 1) * width + j] >= lcs[i * width + j + 1])) { ops.push(['-', mid_a[i]]); i++; }
      else { ops.push(['+', mid_b[j]]); j++; }
    }
  }
  for (const l of a.slice(end_a)) ops.push([' ', l]);
  return ops;
}

export function unified_diff(old_text, new_text, file = 'file') {
  const ops = edit_script(split_lines(old_text), split_lines(new_text));
  const changed = ops.map((op, k) => (op[0] !== ' ' ? k : -1)).filter((k) => k >= 0);
  if (!changed.length) return '';
  const out = [`--- a/${file}`, `+++ b/${file}`];
  // Group changes whose context windows touch into hunks.
  let k = 0;
  while (k < changed.length) {
    let first = changed[k], last = changed[k];
    while (k + 1 < changed.length && changed[k + 1] - last <= 2 * CONTEXT) last = changed[++k];
    k++;
    const from = Math.max(0, first - CONTEXT), to = Math.min(ops.length - 1, last + CONTEXT);
    let old_line = 1, new_line = 1;
    for (let p = 0; p < from; p++) {
      if (ops[p][0] !== '+') old_line++;
      if (ops[p][0] !== '-') new_line++;
    }
    let old_count = 0, new_count = 0;
    const body = [];
    for (let p = from; p <= to; p++) {
      const [op, line] = ops[p];
      if (op !== '+') old_count++;
      if (op !== '-') new_count++;
      body.push(op + line);
    }
    const old_start = old_count ? old_line : old_line - 1;
    const new_start = new_count ? new_line : new_line - 1;
    out.push(`@@ -${old_start},${old_count} +${new_start},${new_count} @@`, ...body);
  }
  return out.join('\n') + '\n';
}
