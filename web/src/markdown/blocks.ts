// Blocks, read line by line from the top; at each line the first rule that
// applies starts a block. Malformed input never fails: it becomes text.
// Every test reads a line once, without backtracking (agent text is outside input).
import { isWhite } from "./chars";
import { parseInline } from "./inline";
import type { MarkdownBlock, SpanContent, TableCell } from "./types";

const FENCE = /^([ \t]*)(`{3,}|~{3,})[ \t]*([A-Za-z0-9_+#.-]*)/;
const HEADING = /^(#{1,6})[ \t]([^]*)$/;
const CONTINUATION = /^\s{2,}\S/;
// Patterns live here rather than in the functions: a literal is a new object each time it runs.
const ESCAPED_PIPE = /\\\|/g;
const QUOTE_MARK = /^[ \t]*> ?/;
const LEADING_BLANKS = /^[ \t]+/;
const LINE_END = /\r\n?/g;

// What trim() removes is what \s matches: a blank line has no other character.
const NOT_BLANK = /\S/;
const isBlankChar = (ch: string | undefined) => ch === " " || ch === "\t";

// Every block but a paragraph is told by the first character after the line's leading blanks,
// so most lines are told apart without a regular expression.
/** Where the line's leading spaces and tabs end. */
function leadEnd(line: string): number {
  let at = 0;
  while (line.charCodeAt(at) === 32 || line.charCodeAt(at) === 9) at += 1;
  return at;
}

const isBlank = (line: string) => {
  const at = leadEnd(line);
  return at === line.length || (isWhite(line.charCodeAt(at)) && !NOT_BLANK.test(line));
};

function fenceStart(line: string): RegExpExecArray | null {
  const c = line.charCodeAt(leadEnd(line));
  return c === 96 || c === 126 ? FENCE.exec(line) : null;
}

const headingStart = (line: string) => (line.charCodeAt(0) === 35 ? HEADING.exec(line) : null);
const isQuote = (line: string) => line.charCodeAt(leadEnd(line)) === 62;

/** Three or more of one of "-", "*", "_", with blanks between and around them, and nothing else. */
function isRule(line: string): boolean {
  let mark = -1;
  let count = 0;
  for (let at = 0; at < line.length; at += 1) {
    const c = line.charCodeAt(at);
    if (c === 32 || c === 9) continue;
    if (mark < 0 && (c === 45 || c === 42 || c === 95)) mark = c;
    if (c !== mark) return false;
    count += 1;
  }
  return count >= 3;
}

/**
 * Where a list item's content starts (after its leading blanks, its marker and the blanks after
 * it), or -1 when the line is no item of that kind: "-", "*" or "+", or digits and "." or ")".
 */
function itemStart(line: string, ordered: boolean): number {
  let at = leadEnd(line);
  const c = line.charCodeAt(at);
  if (ordered) {
    const digits = at;
    while (line.charCodeAt(at) >= 48 && line.charCodeAt(at) <= 57) at += 1;
    if (at === digits || (line.charCodeAt(at) !== 46 && line.charCodeAt(at) !== 41)) return -1;
  } else if (c !== 45 && c !== 42 && c !== 43) return -1;
  at += 1;
  if (line.charCodeAt(at) !== 32 && line.charCodeAt(at) !== 9) return -1;
  while (line.charCodeAt(at) === 32 || line.charCodeAt(at) === 9) at += 1;
  return at;
}

const isBullet = (line: string) => itemStart(line, false) >= 0;
const isItem = (line: string) => isBullet(line) || itemStart(line, true) >= 0;

// The trimmed cells of the table line last split: [start, end) pairs. Reused from line to line.
let cellBounds = new Int32Array(64);

function addCell(line: string, start: number, end: number, count: number): number {
  let from = start;
  let to = end;
  while (from < to && isWhite(line.charCodeAt(from))) from += 1;
  while (to > from && isWhite(line.charCodeAt(to - 1))) to -= 1;
  if (cellBounds.length < 2 * count + 2) {
    const bigger = new Int32Array(cellBounds.length * 2);
    bigger.set(cellBounds);
    cellBounds = bigger;
  }
  cellBounds[2 * count] = from;
  cellBounds[2 * count + 1] = to;
  return count + 1;
}

/**
 * Splits a table line into cells (into `cellBounds`) and gives their number: the line is trimmed,
 * one leading and one trailing "|" are dropped, and it is split at every "|" that does not
 * follow a backslash.
 */
function splitCells(line: string): number {
  let start = 0;
  let end = line.length;
  while (start < end && isWhite(line.charCodeAt(start))) start += 1;
  while (end > start && isWhite(line.charCodeAt(end - 1))) end -= 1;
  if (start < end && line.charCodeAt(start) === 124) start += 1;
  if (end > start && line.charCodeAt(end - 1) === 124 && !(end - 2 >= start && line.charCodeAt(end - 2) === 92)) end -= 1;
  let count = 0;
  let cell = start;
  for (let bar = line.indexOf("|", start); bar >= 0 && bar < end; bar = line.indexOf("|", bar + 1)) {
    if (bar > start && line.charCodeAt(bar - 1) === 92) continue;
    count = addCell(line, cell, bar, count);
    cell = bar + 1;
  }
  return addCell(line, cell, end, count);
}

/** The text of cell `index` of the line last split, with "\|" turned into "|". */
function cellText(line: string, index: number): string {
  const cell = line.slice(cellBounds[2 * index] as number, cellBounds[2 * index + 1] as number);
  return cell.includes("\\|") ? cell.replace(ESCAPED_PIPE, "|") : cell;
}

/** Cells of a table line; "\|" is a pipe inside a cell. */
export function splitTableRow(line: string): string[] {
  const count = splitCells(line);
  const found: string[] = new Array(count);
  for (let i = 0; i < count; i += 1) found[i] = cellText(line, i);
  return found;
}

/** Whether cell `index` of the line last split is two or more "-", with an optional ":" on either side. */
function isDashCell(line: string, index: number): boolean {
  let from = cellBounds[2 * index] as number;
  let to = cellBounds[2 * index + 1] as number;
  if (line.charCodeAt(from) === 58) from += 1;
  if (to > from && line.charCodeAt(to - 1) === 58) to -= 1;
  if (to - from < 2) return false;
  for (let at = from; at < to; at += 1) if (line.charCodeAt(at) !== 45) return false;
  return true;
}

/** A table's separator line: cells of two or more "-", each with an optional ":" on either side. */
export function isSeparator(line: string): boolean {
  if (!line.includes("-")) return false;
  const count = splitCells(line);
  for (let i = 0; i < count; i += 1) if (!isDashCell(line, i)) return false;
  return true;
}

function cells(line: string): TableCell[] {
  const count = splitCells(line);
  const found: TableCell[] = new Array(count);
  // Each cell's text is taken before the next parse: parsing splits nothing.
  for (let i = 0; i < count; i += 1) found[i] = parseInline(cellText(line, i));
  return found;
}

/** "## Title ##" → "Title"; a "#" that ends a word ("C#") is kept. */
function headingTitle(raw: string): string {
  let end = raw.length;
  while (end > 0 && isBlankChar(raw[end - 1])) end -= 1;
  let hashes = end;
  while (hashes > 0 && raw[hashes - 1] === "#") hashes -= 1;
  if (hashes < end && (hashes === 0 || isBlankChar(raw[hashes - 1]))) {
    end = hashes;
    while (end > 0 && isBlankChar(raw[end - 1])) end -= 1;
  }
  return raw.slice(0, end);
}

// The most line starts kept from one parse to the next (256 KB).
const KEPT_STARTS = 65_536;

/**
 * The lines of the text being parsed, by number, and the line being read (`at`). A line becomes a
 * string only when a rule looks at it, and the last two are kept, so a parse holds no array of
 * every line while it builds its blocks. One reader serves each parse in turn (parsing starts no
 * parse inside).
 */
class Reader {
  text = "";
  count = 0;
  at = 0;
  /** Where each line starts in the text. */
  starts: Int32Array = new Int32Array(256);
  private lastIndex = -1;
  private last = "";
  private otherIndex = -1;
  private other = "";

  /** Lets go of the text, the lines kept and, after a text of very many lines, their starts. */
  release(): void {
    this.reset("");
    if (this.starts.length > KEPT_STARTS) this.starts = new Int32Array(256);
  }

  /** Reads where the lines of `text` start ("\n" ends a line, as a split at "\n" would). */
  reset(text: string): void {
    this.text = text;
    this.at = 0;
    this.lastIndex = this.otherIndex = -1;
    this.last = this.other = "";
    let count = 0;
    for (let from = 0; ; ) {
      if (count === this.starts.length) {
        const bigger = new Int32Array(count * 2);
        bigger.set(this.starts);
        this.starts = bigger;
      }
      this.starts[count] = from;
      count += 1;
      const end = text.indexOf("\n", from);
      if (end < 0) break;
      from = end + 1;
    }
    this.count = count;
  }

  /** Line `i`, without its "\n", or undefined past the last line. */
  line(i: number): string | undefined {
    if (i >= this.count) return undefined;
    if (i === this.lastIndex) return this.last;
    if (i === this.otherIndex) return this.other;
    const end = i + 1 < this.count ? (this.starts[i + 1] as number) - 1 : this.text.length;
    const line = this.text.slice(this.starts[i] as number, end);
    this.otherIndex = this.lastIndex;
    this.other = this.last;
    this.lastIndex = i;
    this.last = line;
    return line;
  }
}

function readFence(reader: Reader, m: RegExpExecArray): MarkdownBlock {
  const indent = (m[1] ?? "").length;
  const fence = m[2] ?? "```";
  const closing = (fence[0] as string).repeat(fence.length);
  const code: string[] = [];
  reader.at += 1;
  while (reader.at < reader.count) {
    const line = reader.line(reader.at) as string;
    reader.at += 1;
    if (line.trim().startsWith(closing)) break;
    let strip = 0;
    while (strip < indent && line[strip] === " ") strip += 1;
    code.push(line.slice(strip));
  }
  return { type: "code", lang: m[3] ?? "", text: code.join("\n") };
}

function readTable(reader: Reader): MarkdownBlock {
  const head = cells(reader.line(reader.at) as string);
  const rows: TableCell[][] = [];
  reader.at += 2;
  for (let line = reader.line(reader.at); line !== undefined && line.includes("|") && !isBlank(line); line = reader.line(reader.at)) {
    rows.push(cells(line));
    reader.at += 1;
  }
  // Copied to their length: an array that grew by pushing keeps room for more, and the parse is kept.
  return { type: "table", head, rows: rows.slice() };
}

/**
 * Ends a list item: its continuation lines, which are plain text (not parsed for emphasis or
 * links), join its last text as one, drawn as the separate texts were.
 */
function endItem(items: SpanContent[], more: string[]): void {
  const nodes = items[items.length - 1];
  if (more.length === 0 || nodes === undefined) return;
  const tail = ` ${more.join(" ")}`;
  more.length = 0;
  if (typeof nodes === "string") {
    items[items.length - 1] = nodes + tail;
    return;
  }
  const last = nodes[nodes.length - 1];
  if (typeof last === "string") nodes[nodes.length - 1] = last + tail;
  else nodes.push(tail);
}

function readList(reader: Reader): MarkdownBlock {
  const ordered = !isBullet(reader.line(reader.at) as string);
  const items: SpanContent[] = [];
  // The trimmed continuation lines of the last item. Its nodes are its own (parsing shares no
  // array), so they are added in place.
  const more: string[] = [];
  for (let line = reader.line(reader.at); line !== undefined; line = reader.line(reader.at)) {
    const content = itemStart(line, ordered);
    if (content >= 0) {
      endItem(items, more);
      items.push(parseInline(line.slice(content)));
    } else if (CONTINUATION.test(line) && items.length > 0) more.push(line.trim());
    else break;
    reader.at += 1;
  }
  endItem(items, more);
  return { type: "list", ordered, items: items.slice() };
}

function readQuote(reader: Reader): MarkdownBlock {
  const parts: string[] = [];
  for (let line = reader.line(reader.at); line !== undefined && isQuote(line); line = reader.line(reader.at)) {
    parts.push(line.replace(QUOTE_MARK, ""));
    reader.at += 1;
  }
  return { type: "quote", children: parseInline(parts.join(" ")) };
}

const endsParagraph = (line: string) =>
  isBlank(line) || fenceStart(line) !== null || headingStart(line) !== null || isItem(line) || isQuote(line);

function readParagraph(reader: Reader): MarkdownBlock {
  const first = (reader.line(reader.at) as string).trim();
  reader.at += 1;
  let line = reader.line(reader.at);
  // Most paragraphs are one line: no array to join.
  if (line === undefined || endsParagraph(line)) return { type: "paragraph", children: parseInline(first) };
  const parts = [first];
  for (; line !== undefined && !endsParagraph(line); line = reader.line(reader.at)) {
    parts.push(line.trim());
    reader.at += 1;
  }
  return { type: "paragraph", children: parseInline(parts.join("\n")) };
}

/** The next block at the reader's line, or null at the end (blank lines are skipped). */
function readBlock(reader: Reader): MarkdownBlock | null {
  while (reader.at < reader.count && isBlank(reader.line(reader.at) as string)) reader.at += 1;
  const line = reader.line(reader.at);
  if (line === undefined) return null;
  const fence = fenceStart(line);
  if (fence !== null) return readFence(reader, fence);
  const heading = headingStart(line);
  if (heading !== null) {
    reader.at += 1;
    const level = (heading[1] ?? "#").length as 1 | 2 | 3 | 4 | 5 | 6;
    return { type: "heading", level, children: parseInline(headingTitle((heading[2] ?? "").replace(LEADING_BLANKS, ""))) };
  }
  if (isRule(line)) {
    reader.at += 1;
    return { type: "rule" };
  }
  const next = reader.line(reader.at + 1);
  if (line.includes("|") && next !== undefined && isSeparator(next)) return readTable(reader);
  if (isItem(line)) return readList(reader);
  if (isQuote(line)) return readQuote(reader);
  return readParagraph(reader);
}

/**
 * A parsed text with what a longer version of it needs: for every block, where the line that
 * ended it starts (the text's length + 1 when the block runs to the end).
 */
export type MarkdownParse = { source: string; blocks: MarkdownBlock[]; stops: number[] };

/** Where each line of `text` after `offset` starts, for "\r\n" and "\r" line ends as well as "\n". */
function lineStarts(text: string, offset: number): number[] {
  const starts = [offset];
  for (let i = offset; i < text.length; i += 1) {
    const ch = text.charCodeAt(i);
    if (ch === 13 && text.charCodeAt(i + 1) === 10) i += 1;
    if (ch === 13 || ch === 10) starts.push(i + 1);
  }
  return starts;
}

// Parsing never starts another parse before it ends, so one reader serves every text in turn.
const READER = new Reader();

function parseFrom(source: string, offset: number, kept: MarkdownBlock[], keptStops: number[]): MarkdownParse {
  const rest = source.slice(offset);
  const returns = rest.includes("\r");
  // Without "\r" every line ends with one "\n", and where a line starts follows from the lines read.
  const starts = returns ? lineStarts(source, offset) : null;
  const reader = READER;
  reader.reset(returns ? rest.replace(LINE_END, "\n") : rest);
  const blocks = kept;
  const stops = keptStops;
  // Made before the loop: the engine compiles this function in the middle of its first long loop,
  // and a record first made after it would undo that compiled code at the end of every parse.
  const parse: MarkdownParse = { source, blocks, stops };
  for (let block = readBlock(reader); block !== null; block = readBlock(reader)) {
    blocks.push(block);
    if (reader.at >= reader.count) stops.push(source.length + 1);
    else stops.push(starts !== null ? (starts[reader.at] as number) : offset + (reader.starts[reader.at] as number));
  }
  reader.release();
  return parse;
}

/**
 * Parses `text`, reusing the blocks of an earlier parse of a text that it continues (a streamed
 * answer): a block stays when every line it was read from, up to the line that ended it, was
 * already complete, since text added at the end cannot change it. The rest is read again.
 */
export function reparseMarkdown(previous: MarkdownParse | null, text: string): MarkdownParse {
  if (previous === null || !text.startsWith(previous.source)) return parseFrom(text, 0, [], []);
  const old = previous.source;
  // Lines before the last one ended with a line break; the last may still grow.
  const lastLine = Math.max(old.lastIndexOf("\n"), old.lastIndexOf("\r")) + 1;
  let keep = 0;
  while (keep < previous.blocks.length && (previous.stops[keep] as number) < lastLine) keep += 1;
  const from = keep === 0 ? 0 : (previous.stops[keep - 1] as number);
  return parseFrom(text, from, previous.blocks.slice(0, keep), previous.stops.slice(0, keep));
}

export function parseMarkdown(text: string): MarkdownBlock[] {
  return reparseMarkdown(null, text).blocks;
}
