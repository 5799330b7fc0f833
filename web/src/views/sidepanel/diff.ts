// Unified diffs read into numbered rows, stacked or side by side.

export type DiffRowType = "add" | "del" | "ctx" | "hunk";
export type DiffRow = { type: DiffRowType; oldLine: number | null; newLine: number | null; text: string };
export type SplitRow = { left: DiffRow | null; right: DiffRow | null };

const HUNK_HEADER = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;
/** File headers: skipped between hunks; inside one, "--- x" is a deleted line "-- x". */
const FILE_HEADER_PREFIXES = ["--- ", "+++ "];
const SKIPPED_PREFIXES = ["diff ", "index "];

/** The lines of a text, without the one line break that ends it. */
function textLines(text: string): string[] {
  const body = text.endsWith("\n") ? text.slice(0, -1) : text;
  return body.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
}

/**
 * Rows of a tool call's diff. Without a diff, the fallback text (the written content, the new text
 * or the output) shows as added lines for a write and as context otherwise.
 */
export function parseUnifiedDiff(diff: string, fallback: string, isWrite: boolean): DiffRow[] {
  if (diff === "") {
    if (fallback === "") return [];
    return textLines(fallback).map((text, i) =>
      isWrite ? { type: "add", oldLine: null, newLine: i + 1, text } : { type: "ctx", oldLine: i + 1, newLine: i + 1, text },
    );
  }
  const rows: DiffRow[] = [];
  let oldLine = 1;
  let newLine = 1;
  // Lines the current hunk's header still promises, on each side; a hunk ends when both are used.
  let oldLeft = 0;
  let newLeft = 0;
  for (const line of textLines(diff)) {
    const inHunk = oldLeft > 0 || newLeft > 0;
    if (SKIPPED_PREFIXES.some((prefix) => line.startsWith(prefix))) {
      oldLeft = newLeft = 0;
      continue;
    }
    if (!inHunk && FILE_HEADER_PREFIXES.some((prefix) => line.startsWith(prefix))) continue;
    // "\ No newline at end of file" describes the line before it; it is not a line of the file.
    if (line.startsWith("\\ ")) continue;
    const hunk = HUNK_HEADER.exec(line);
    if (hunk !== null) {
      oldLine = Number(hunk[1]);
      newLine = Number(hunk[3]);
      oldLeft = hunk[2] === undefined ? 1 : Number(hunk[2]);
      newLeft = hunk[4] === undefined ? 1 : Number(hunk[4]);
      rows.push({ type: "hunk", oldLine: null, newLine: null, text: line });
    } else if (line.startsWith("+")) {
      newLeft -= 1;
      rows.push({ type: "add", oldLine: null, newLine: newLine++, text: line.slice(1) });
    } else if (line.startsWith("-")) {
      oldLeft -= 1;
      rows.push({ type: "del", oldLine: oldLine++, newLine: null, text: line.slice(1) });
    } else if (line !== "" || rows.length > 0) {
      oldLeft -= 1;
      newLeft -= 1;
      rows.push({ type: "ctx", oldLine: oldLine++, newLine: newLine++, text: line.startsWith(" ") ? line.slice(1) : line });
    }
  }
  return rows;
}

/** Pairs rows for the side-by-side view: a run of deletions faces the run of additions after it. */
export function splitDiffRows(rows: readonly DiffRow[]): SplitRow[] {
  const pairs: SplitRow[] = [];
  let i = 0;
  while (i < rows.length) {
    const row = rows[i] as DiffRow;
    if (row.type === "hunk" || row.type === "ctx") {
      pairs.push({ left: row, right: row });
      i += 1;
    } else if (row.type === "add") {
      pairs.push({ left: null, right: row });
      i += 1;
    } else {
      const dels: DiffRow[] = [];
      while (rows[i]?.type === "del") dels.push(rows[i++] as DiffRow);
      const adds: DiffRow[] = [];
      while (rows[i]?.type === "add") adds.push(rows[i++] as DiffRow);
      for (let k = 0; k < Math.max(dels.length, adds.length); k += 1) {
        pairs.push({ left: dels[k] ?? null, right: adds[k] ?? null });
      }
    }
  }
  return pairs;
}
