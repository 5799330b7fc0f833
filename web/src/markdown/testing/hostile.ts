// Agent text built to make a careless parser slow: each maker gives about
// `size` characters of one pattern. Shared by the bound test and the benchmark.
import { parseMarkdown } from "../blocks";
import { classifyLinkText, detectFileLinks, mayHoldFileLink } from "../links";
import type { SpanContent } from "../types";

export const PROSE =
  "The build reads `src/app.ts` and writes dist/index.html; see https://example.com/docs for the **details**. " +
  "Then run ./scripts/check.sh, fix *what* fails and open a pull request.\n\n" +
  "- one item with `code`\n- another item, with a [link](https://example.com/x)\n\n" +
  "| name | value |\n|---|---|\n| a | 1 |\n\n";

/** `unit` repeated up to `size` characters. */
const fill = (unit: string, size: number) => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);

const descending = (from: number, to: number, ch: string) =>
  Array.from({ length: from - to + 1 }, (_, i) => ch.repeat(from - i));

export const HOSTILE: [string, (size: number) => string][] = [
  ["one line of [", (n) => fill("[", n)],
  ['"[](" repeated', (n) => fill("[](", n)],
  ["heading with inner blanks", (n) => `# a${" ".repeat(Math.max(0, n - 5))}b`],
  ["file-link tokens of 4 KB", (n) => fill(`${"/a".repeat(2000)} `, n)],
  ["address with inner full stops", (n) => fill(`http://a${".".repeat(4000)}b `, n)],
  ["nested emphasis markers", (n) => fill("*_**__a ", n)],
  ["unclosed emphasis and strong", (n) => fill("** a __ b * c _d ", n)],
  ["backtick runs of every length", (n) => fill(`a ${descending(60, 1, "`").join("a")}`, n)],
  ["10,000 nested list levels", (n) => fill(`${"- ".repeat(10_000)}x\n`, n)],
  ["5,000-row table", (n) => `| a | b | c |\n|---|---|---|\n${"| `x` | src/a.ts | **y** |\n".repeat(5000)}`.padEnd(n, "| 1 | 2 | 3 |\n")],
  ["one long line", (n) => fill("word and more words, src/a.ts and `x` ", n)],
  ["many unclosed fences", (n) => fill(`${descending(33, 3, "`").join("\ntext\n")}\n`, n)],
  ["blank runs in a rule line", (n) => fill(`-${" ".repeat(2000)}-${" ".repeat(2000)}x\n`, n)],
  ["item with many continuation lines", (n) => `- a\n${fill("   b\n", n - 4)}`],
  ["blanks before a line separator", (n) => fill(`#${" ".repeat(20_000)}\u2028\n-${" ".repeat(20_000)}\u2028\n`, n)],
];

export const prose = (size: number) => fill(PROSE, size);

/** What drawing does with a text: file links in it, unless it is inside a link's label. */
const detectText = (text: string, inLabel: boolean) => (inLabel ? 0 : mayHoldFileLink(text) ? detectFileLinks(text).length : 1);

/** What drawing does with the parsed text: file links in text, targets of code and links. */
function detect(nodes: SpanContent, inLabel: boolean): number {
  if (typeof nodes === "string") return detectText(nodes, inLabel);
  let found = 0;
  for (const node of nodes) {
    if (typeof node === "string") found += detectText(node, inLabel);
    else if (node.type === "code") found += inLabel || classifyLinkText(node.text) === undefined ? 0 : 1;
    else if (node.type === "link") found += (classifyLinkText(node.url) === undefined ? 0 : 1) + detect(node.children, true);
    else found += detect(node.children, inLabel);
  }
  return found;
}

export function parseAndDetect(text: string): number {
  let found = 0;
  for (const block of parseMarkdown(text)) {
    if (block.type === "heading" || block.type === "paragraph" || block.type === "quote") found += detect(block.children, false);
    else if (block.type === "list") for (const item of block.items) found += detect(item, false);
    else if (block.type === "table") {
      for (const cell of block.head) found += detect(cell, false);
      for (const row of block.rows) for (const cell of row) found += detect(cell, false);
    }
  }
  return found;
}

