// Blocks, read line by line from the top; at each line the first rule that
// applies starts a block. Malformed input never fails: it becomes text.
import { parseInline } from "./inline";
import type { InlineNode, MarkdownBlock, TableCell } from "./types";

const FENCE = /^([ \t]*)(`{3,}|~{3,})[ \t]*([A-Za-z0-9_+#.-]*)/;
const HEADING = /^(#{1,6})[ \t]+(.*)$/;
const RULE = /^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const BULLET = /^[ \t]*[-*+][ \t]+(.*)$/;
const NUMBERED = /^[ \t]*\d+[.)][ \t]+(.*)$/;
const QUOTE = /^[ \t]*>/;
const CONTINUATION = /^\s{2,}\S/;

const isBlank = (line: string) => line.trim() === "";

function itemContent(line: string, ordered: boolean): string | null {
  const m = (ordered ? NUMBERED : BULLET).exec(line);
  return m === null ? null : (m[1] ?? "");
}

const isItem = (line: string) => BULLET.test(line) || NUMBERED.test(line);

/** Cells of a table line; "\|" is a pipe inside a cell. */
export function splitTableRow(line: string): string[] {
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|") && !row.endsWith("\\|")) row = row.slice(0, -1);
  return row.split(/(?<!\\)\|/).map((cell) => cell.trim().replace(/\\\|/g, "|"));
}

/** A table's separator line: cells of two or more "-", each with an optional ":" on either side. */
export const isSeparator = (line: string) =>
  line.includes("-") && splitTableRow(line).every((cell) => /^:?-{2,}:?$/.test(cell));

const cells = (line: string): TableCell[] => splitTableRow(line).map((cell) => parseInline(cell));

/** "## Title ##" → "Title"; a "#" that ends a word ("C#") is kept. */
function headingTitle(raw: string): string {
  const title = raw.replace(/[ \t]+$/, "");
  const closed = /(^|[ \t])#+$/.exec(title);
  return closed === null ? title : title.slice(0, closed.index).replace(/[ \t]+$/, "");
}

type Reader = { lines: string[]; at: number };

function readFence(reader: Reader, m: RegExpExecArray): MarkdownBlock {
  const indent = (m[1] ?? "").length;
  const fence = m[2] ?? "```";
  const closing = (fence[0] as string).repeat(fence.length);
  const code: string[] = [];
  reader.at += 1;
  while (reader.at < reader.lines.length) {
    const line = reader.lines[reader.at] as string;
    reader.at += 1;
    if (line.trim().startsWith(closing)) break;
    let strip = 0;
    while (strip < indent && line[strip] === " ") strip += 1;
    code.push(line.slice(strip));
  }
  return { type: "code", lang: m[3] ?? "", text: code.join("\n") };
}

function readTable(reader: Reader): MarkdownBlock {
  const head = cells(reader.lines[reader.at] as string);
  const rows: TableCell[][] = [];
  reader.at += 2;
  for (let line = reader.lines[reader.at]; line !== undefined && line.includes("|") && !isBlank(line); line = reader.lines[reader.at]) {
    rows.push(cells(line));
    reader.at += 1;
  }
  return { type: "table", head, rows };
}

function readList(reader: Reader): MarkdownBlock {
  const ordered = !BULLET.test(reader.lines[reader.at] as string);
  const items: InlineNode[][] = [];
  for (let line = reader.lines[reader.at]; line !== undefined; line = reader.lines[reader.at]) {
    const content = itemContent(line, ordered);
    if (content !== null) items.push(parseInline(content));
    else if (CONTINUATION.test(line) && items.length > 0) {
      // Continuation lines are plain text: not parsed for emphasis or links.
      const last = items[items.length - 1] as InlineNode[];
      items[items.length - 1] = [...last, { type: "text", text: ` ${line.trim()}` }];
    } else break;
    reader.at += 1;
  }
  return { type: "list", ordered, items };
}

function readQuote(reader: Reader): MarkdownBlock {
  const parts: string[] = [];
  for (let line = reader.lines[reader.at]; line !== undefined && QUOTE.test(line); line = reader.lines[reader.at]) {
    parts.push(line.replace(/^[ \t]*> ?/, ""));
    reader.at += 1;
  }
  return { type: "quote", children: parseInline(parts.join(" ")) };
}

const endsParagraph = (line: string) =>
  isBlank(line) || FENCE.test(line) || HEADING.test(line) || isItem(line) || QUOTE.test(line);

function readParagraph(reader: Reader): MarkdownBlock {
  const parts = [(reader.lines[reader.at] as string).trim()];
  reader.at += 1;
  for (let line = reader.lines[reader.at]; line !== undefined && !endsParagraph(line); line = reader.lines[reader.at]) {
    parts.push(line.trim());
    reader.at += 1;
  }
  return { type: "paragraph", children: parseInline(parts.join("\n")) };
}

export function parseMarkdown(text: string): MarkdownBlock[] {
  const reader: Reader = { lines: text.replace(/\r\n?/g, "\n").split("\n"), at: 0 };
  const blocks: MarkdownBlock[] = [];
  while (reader.at < reader.lines.length) {
    const line = reader.lines[reader.at] as string;
    if (isBlank(line)) {
      reader.at += 1;
      continue;
    }
    const fence = FENCE.exec(line);
    const heading = fence === null ? HEADING.exec(line) : null;
    const next = reader.lines[reader.at + 1];
    if (fence !== null) blocks.push(readFence(reader, fence));
    else if (heading !== null) {
      const level = (heading[1] ?? "#").length as 1 | 2 | 3 | 4 | 5 | 6;
      blocks.push({ type: "heading", level, children: parseInline(headingTitle(heading[2] ?? "")) });
      reader.at += 1;
    } else if (RULE.test(line)) {
      blocks.push({ type: "rule" });
      reader.at += 1;
    } else if (line.includes("|") && next !== undefined && isSeparator(next)) {
      blocks.push(readTable(reader));
    } else if (isItem(line)) blocks.push(readList(reader));
    else if (QUOTE.test(line)) blocks.push(readQuote(reader));
    else blocks.push(readParagraph(reader));
  }
  return blocks;
}
