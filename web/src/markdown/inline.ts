// Spans: escapes, code, strong, emphasis, links and bare web addresses.
// Unmatched markers stay text; nothing here can fail. One pass from the left:
// every search for a closing marker remembers where it got to, so no text is
// read again for each opening marker (agent text is outside input).
import type { InlineNode } from "./types";

const ESCAPABLE = new Set("\\`*_{}[]()#+-.!|>~");
// The characters where a span or an escape can begin.
const MARKUP = /[\\`*_[h]/g;
const WORD = /[\p{L}\p{N}_]/u;
const SPACE = /\s/;
const BARE_URL = /^https?:\/\/[^\s<>()]+/;
const URL_LIMIT = 4096;
const URL_TRAILING = new Set(".,;:!?'\"");

const isWord = (ch: string | undefined) => ch !== undefined && WORD.test(ch);
const isSpace = (ch: string | undefined) => ch !== undefined && SPACE.test(ch);

/**
 * The first position at or after a start where `hit` holds (the text's length when none does).
 * Starts that only grow read the text once in all.
 */
function finder(text: string, hit: (at: number) => boolean): (start: number) => number {
  let from = 0;
  let found = -1;
  return (start) => {
    if (found < 0 || start < from || start > found) {
      found = start;
      while (found < text.length && !hit(found)) found += 1;
    }
    from = start;
    return found;
  };
}

function runLength(text: string, at: number, ch: string): number {
  let end = at;
  while (text[end] === ch) end += 1;
  return end - at;
}

/** Where the next run of exactly n backticks starts after a position, or -1. */
function backtickRuns(text: string): (from: number, count: number) => number {
  const starts = new Map<number, number[]>();
  for (let at = text.indexOf("`"); at >= 0; ) {
    const length = runLength(text, at, "`");
    const list = starts.get(length) ?? [];
    list.push(at);
    starts.set(length, list);
    at = text.indexOf("`", at + length);
  }
  const cursor = new Map<number, number>();
  return (from, count) => {
    const list = starts.get(count);
    if (list === undefined) return -1;
    let i = cursor.get(count) ?? 0;
    if (i > 0 && (list[i - 1] as number) >= from) i = 0;
    while (i < list.length && (list[i] as number) < from) i += 1;
    cursor.set(count, i);
    return i < list.length ? (list[i] as number) : -1;
  };
}

type Match = { node: InlineNode; end: number };

/** The searches of one text, made when first needed. */
class Scanner {
  private runs?: (from: number, count: number) => number;
  private finders?: Map<string, (start: number) => number>;

  constructor(readonly text: string) {}

  /** The next place at or after `start` that passes `hit`, by a finder kept under `name`. */
  next(name: string, start: number, hit: (at: number) => boolean): number {
    this.finders ??= new Map();
    let find = this.finders.get(name);
    if (find === undefined) {
      find = finder(this.text, hit);
      this.finders.set(name, find);
    }
    return find(start);
  }

  closingTicks(from: number, count: number): number {
    this.runs ??= backtickRuns(this.text);
    return this.runs(from, count);
  }
}

function codeSpan(s: Scanner, at: number): Match | null {
  const text = s.text;
  const count = runLength(text, at, "`");
  const close = s.closingTicks(at + count, count);
  if (close < 0 || close === at + count) return null;
  let content = text.slice(at + count, close);
  if (content.length >= 2 && content.startsWith(" ") && content.endsWith(" ")) content = content.slice(1, -1);
  return { node: { type: "code", text: content }, end: close + count };
}

function strong(s: Scanner, at: number): Match | null {
  const text = s.text;
  const pair = text.slice(at, at + 2);
  if (pair !== "**" && pair !== "__") return null;
  const close = s.next(pair, at + 2, (i) => text.startsWith(pair, i));
  if (close >= text.length) return null;
  const content = text.slice(at + 2, close);
  if (content === "" || isSpace(content[0])) return null;
  return { node: { type: "strong", children: parseInline(content) }, end: close + 2 };
}

function emphasis(s: Scanner, at: number): Match | null {
  const text = s.text;
  const mark = text[at] as string;
  if (mark === "_" && isWord(text[at - 1])) return null;
  const close = s.next(mark, at + 1, (i) => text[i] === mark);
  if (close >= text.length) return null;
  const content = text.slice(at + 1, close);
  if (content === "" || isSpace(content[0]) || isSpace(content[content.length - 1])) return null;
  if (mark === "_" && isWord(text[close + 1])) return null;
  return { node: { type: "em", children: parseInline(content) }, end: close + 1 };
}

/** [text](address): the text without "]" or line breaks, the address without ")" or white space. */
function link(s: Scanner, at: number): Match | null {
  const text = s.text;
  const close = s.next("label", at + 1, (i) => text[i] === "]" || text[i] === "\n");
  if (text[close] !== "]" || text[close + 1] !== "(") return null;
  const end = s.next("address", close + 2, (i) => text[i] === ")" || isSpace(text[i]));
  if (text[end] !== ")") return null;
  const url = text.slice(close + 2, end);
  return { node: { type: "link", url, children: parseInline(text.slice(at + 1, close)) }, end: end + 1 };
}

function bareUrl(s: Scanner, at: number): Match | null {
  const m = BARE_URL.exec(s.text.slice(at, at + URL_LIMIT));
  if (m === null) return null;
  let end = m[0].length;
  while (end > 0 && URL_TRAILING.has(m[0][end - 1] as string)) end -= 1;
  const url = m[0].slice(0, end);
  if (!/^https?:\/\/./.test(url)) return null;
  return { node: { type: "link", url, children: [{ type: "text", text: url }] }, end: at + url.length };
}

function spanAt(s: Scanner, at: number): Match | null {
  switch (s.text[at]) {
    case "`":
      return codeSpan(s, at);
    case "*":
    case "_":
      return strong(s, at) ?? emphasis(s, at);
    case "[":
      return link(s, at);
    case "h":
      return bareUrl(s, at);
    default:
      return null;
  }
}

export function parseInline(text: string): InlineNode[] {
  const nodes: InlineNode[] = [];
  const scanner = new Scanner(text);
  // Plain text so far: `plain`, then the characters from `run` on.
  let plain = "";
  let run = 0;
  const flush = (at: number) => {
    plain += text.slice(run, at);
    if (plain !== "") nodes.push({ type: "text", text: plain });
    plain = "";
  };
  let at = 0;
  while (at < text.length) {
    // Plain characters are skipped in one search (spans nest, so the search starts anew each time).
    MARKUP.lastIndex = at;
    if (MARKUP.exec(text) === null) {
      at = text.length;
      break;
    }
    at = MARKUP.lastIndex - 1;
    const ch = text[at] as string;
    const next = text[at + 1];
    if (ch === "\\" && next !== undefined && ESCAPABLE.has(next)) {
      plain += text.slice(run, at) + next;
      at += 2;
      run = at;
      continue;
    }
    const match = spanAt(scanner, at);
    if (match !== null) {
      flush(at);
      nodes.push(match.node);
      at = run = match.end;
      continue;
    }
    // A run of backticks without its closing run is text as a whole.
    at += ch === "`" ? runLength(text, at, "`") : 1;
  }
  flush(at);
  return nodes;
}
