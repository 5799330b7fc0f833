// Spans: escapes, code, strong, emphasis, links and bare web addresses.
// Unmatched markers stay text; nothing here can fail.
import type { InlineNode } from "./types";

const ESCAPABLE = new Set("\\`*_{}[]()#+-.!|>~");
const WORD = /[\p{L}\p{N}_]/u;
const SPACE = /\s/;
const LINK = /^\[([^\]\n]*)\]\(([^)\s]*)\)/;
const BARE_URL = /^https?:\/\/[^\s<>()]+/;
const URL_TRAILING = /[.,;:!?'"]+$/;

const isWord = (ch: string | undefined) => ch !== undefined && WORD.test(ch);
const isSpace = (ch: string | undefined) => ch !== undefined && SPACE.test(ch);

function runLength(text: string, at: number, ch: string): number {
  let end = at;
  while (text[end] === ch) end += 1;
  return end - at;
}

/** The start of the next run of exactly `count` backticks after `from`, or -1. */
function closingTicks(text: string, from: number, count: number): number {
  for (let at = text.indexOf("`", from); at >= 0; ) {
    const length = runLength(text, at, "`");
    if (length === count) return at;
    at = text.indexOf("`", at + length);
  }
  return -1;
}

type Match = { node: InlineNode; end: number };

function codeSpan(text: string, at: number): Match | null {
  const count = runLength(text, at, "`");
  const close = closingTicks(text, at + count, count);
  if (close < 0 || close === at + count) return null;
  let content = text.slice(at + count, close);
  if (content.length >= 2 && content.startsWith(" ") && content.endsWith(" ")) content = content.slice(1, -1);
  return { node: { type: "code", text: content }, end: close + count };
}

function strong(text: string, at: number): Match | null {
  const pair = text.slice(at, at + 2);
  if (pair !== "**" && pair !== "__") return null;
  const close = text.indexOf(pair, at + 2);
  if (close < 0) return null;
  const content = text.slice(at + 2, close);
  if (content === "" || isSpace(content[0])) return null;
  return { node: { type: "strong", children: parseInline(content) }, end: close + 2 };
}

function emphasis(text: string, at: number): Match | null {
  const mark = text[at] as string;
  if (mark === "_" && isWord(text[at - 1])) return null;
  const close = text.indexOf(mark, at + 1);
  if (close < 0) return null;
  const content = text.slice(at + 1, close);
  if (content === "" || isSpace(content[0]) || isSpace(content[content.length - 1])) return null;
  if (mark === "_" && isWord(text[close + 1])) return null;
  return { node: { type: "em", children: parseInline(content) }, end: close + 1 };
}

function link(text: string, at: number): Match | null {
  const m = LINK.exec(text.slice(at));
  if (m === null) return null;
  return { node: { type: "link", url: m[2] ?? "", children: parseInline(m[1] ?? "") }, end: at + m[0].length };
}

function bareUrl(text: string, at: number): Match | null {
  const m = BARE_URL.exec(text.slice(at, at + 4096));
  if (m === null) return null;
  const url = m[0].replace(URL_TRAILING, "");
  if (!/^https?:\/\/./.test(url)) return null;
  return { node: { type: "link", url, children: [{ type: "text", text: url }] }, end: at + url.length };
}

function spanAt(text: string, at: number): Match | null {
  switch (text[at]) {
    case "`":
      return codeSpan(text, at);
    case "*":
    case "_":
      return strong(text, at) ?? emphasis(text, at);
    case "[":
      return link(text, at);
    case "h":
      return bareUrl(text, at);
    default:
      return null;
  }
}

export function parseInline(text: string): InlineNode[] {
  const nodes: InlineNode[] = [];
  let plain = "";
  const flush = () => {
    if (plain !== "") nodes.push({ type: "text", text: plain });
    plain = "";
  };
  let at = 0;
  while (at < text.length) {
    const ch = text[at] as string;
    const next = text[at + 1];
    if (ch === "\\" && next !== undefined && ESCAPABLE.has(next)) {
      plain += next;
      at += 2;
      continue;
    }
    const match = spanAt(text, at);
    if (match !== null) {
      flush();
      nodes.push(match.node);
      at = match.end;
      continue;
    }
    // A run of backticks without its closing run is text as a whole.
    const length = ch === "`" ? runLength(text, at, "`") : 1;
    plain += text.slice(at, at + length);
    at += length;
  }
  flush();
  return nodes;
}
