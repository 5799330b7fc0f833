// Spans: escapes, code, strong, emphasis, links and bare web addresses.
// Unmatched markers stay text; nothing here can fail. One pass from the left:
// every search for a closing marker remembers where it got to, so no text is
// read again for each opening marker (agent text is outside input).
import type { InlineNode } from "./types";

const ESCAPABLE = new Set("\\`*_{}[]()#+-.!|>~");
// Where a span or an escape can begin (a bare address only at its scheme).
const MARKUP = /[\\`*_[]|https?:\/\//g;
const WORD = /[\p{L}\p{N}_]/u;
const SPACE = /\s/;
const BARE_URL = /^https?:\/\/[^\s<>()]+/;
const URL_LIMIT = 4096;
const URL_TRAILING = new Set(".,;:!?'\"");

// ASCII answers without a regular expression: these run once per marker.
function isWord(ch: string | undefined): boolean {
  if (ch === undefined) return false;
  const c = ch.charCodeAt(0);
  if (c < 128) return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;
  return WORD.test(ch);
}

function isSpace(ch: string | undefined): boolean {
  if (ch === undefined) return false;
  const c = ch.charCodeAt(0);
  if (c < 128) return c === 32 || (c >= 9 && c <= 13);
  return SPACE.test(ch);
}

const isMarkup = (c: number) => c === 92 || c === 96 || c === 42 || c === 95 || c === 91;

// The searches for closing marks, each a native search.
const STRONG_STAR = 0;
const STRONG_UNDERSCORE = 1;
const EM_STAR = 2;
const EM_UNDERSCORE = 3;
const LABEL = 4;
const ADDRESS = 5;
type SearchKind = typeof STRONG_STAR | typeof STRONG_UNDERSCORE | typeof EM_STAR | typeof EM_UNDERSCORE | typeof LABEL | typeof ADDRESS;
const LABEL_END = /[\]\n]/g;
const ADDRESS_END = /[)\s]/g;

function firstFrom(re: RegExp, text: string, start: number): number {
  re.lastIndex = start;
  return re.exec(text) === null ? -1 : re.lastIndex - 1;
}

/** The first position at or after `start` where the closing mark of `kind` is (the text's length, or `start` past it, when none is). */
function search(text: string, kind: SearchKind, start: number): number {
  let at: number;
  switch (kind) {
    case STRONG_STAR:
      at = text.indexOf("**", start);
      break;
    case STRONG_UNDERSCORE:
      at = text.indexOf("__", start);
      break;
    case EM_STAR:
      at = text.indexOf("*", start);
      break;
    case EM_UNDERSCORE:
      at = text.indexOf("_", start);
      break;
    case LABEL:
      at = firstFrom(LABEL_END, text, start);
      break;
    default:
      at = firstFrom(ADDRESS_END, text, start);
  }
  return at < 0 ? Math.max(start, text.length) : at;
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

/** The searches of one text, made when first needed. */
class Scanner {
  private runs?: (from: number, count: number) => number;
  /** Where the span last found ends. */
  end = 0;
  // Per search: the start it was last asked from and what it found there (fields, not an
  // array: most texts are short and make a scanner each).
  private from0 = 0;
  private found0 = -1;
  private from1 = 0;
  private found1 = -1;
  private from2 = 0;
  private found2 = -1;
  private from3 = 0;
  private found3 = -1;
  private from4 = 0;
  private found4 = -1;
  private from5 = 0;
  private found5 = -1;

  constructor(readonly text: string) {}

  /**
   * The next closing mark of `kind` at or after `start`. A start between the last one and its
   * answer has the same answer, so starts that only grow read the text once in all.
   */
  next(kind: SearchKind, start: number): number {
    switch (kind) {
      case STRONG_STAR:
        if (this.found0 < 0 || start < this.from0 || start > this.found0) this.found0 = search(this.text, kind, start);
        this.from0 = start;
        return this.found0;
      case STRONG_UNDERSCORE:
        if (this.found1 < 0 || start < this.from1 || start > this.found1) this.found1 = search(this.text, kind, start);
        this.from1 = start;
        return this.found1;
      case EM_STAR:
        if (this.found2 < 0 || start < this.from2 || start > this.found2) this.found2 = search(this.text, kind, start);
        this.from2 = start;
        return this.found2;
      case EM_UNDERSCORE:
        if (this.found3 < 0 || start < this.from3 || start > this.found3) this.found3 = search(this.text, kind, start);
        this.from3 = start;
        return this.found3;
      case LABEL:
        if (this.found4 < 0 || start < this.from4 || start > this.found4) this.found4 = search(this.text, kind, start);
        this.from4 = start;
        return this.found4;
      default:
        if (this.found5 < 0 || start < this.from5 || start > this.found5) this.found5 = search(this.text, kind, start);
        this.from5 = start;
        return this.found5;
    }
  }

  closingTicks(from: number, count: number): number {
    this.runs ??= backtickRuns(this.text);
    return this.runs(from, count);
  }
}

function codeSpan(s: Scanner, at: number): InlineNode | null {
  const text = s.text;
  const count = runLength(text, at, "`");
  const close = s.closingTicks(at + count, count);
  if (close < 0 || close === at + count) return null;
  let content = text.slice(at + count, close);
  if (content.length >= 2 && content.startsWith(" ") && content.endsWith(" ")) content = content.slice(1, -1);
  s.end = close + count;
  return { type: "code", text: content };
}

function strong(s: Scanner, at: number): InlineNode | null {
  const text = s.text;
  const mark = text[at];
  if (text[at + 1] !== mark) return null;
  const close = s.next(mark === "*" ? STRONG_STAR : STRONG_UNDERSCORE, at + 2);
  if (close >= text.length) return null;
  if (close === at + 2 || isSpace(text[at + 2])) return null;
  s.end = close + 2;
  return { type: "strong", children: parseInline(text.slice(at + 2, close)) };
}

function emphasis(s: Scanner, at: number): InlineNode | null {
  const text = s.text;
  const mark = text[at] as string;
  if (mark === "_" && isWord(text[at - 1])) return null;
  const close = s.next(mark === "*" ? EM_STAR : EM_UNDERSCORE, at + 1);
  if (close >= text.length) return null;
  if (close === at + 1 || isSpace(text[at + 1]) || isSpace(text[close - 1])) return null;
  if (mark === "_" && isWord(text[close + 1])) return null;
  s.end = close + 1;
  return { type: "em", children: parseInline(text.slice(at + 1, close)) };
}

/** [text](address): the text without "]" or line breaks, the address without ")" or white space. */
function link(s: Scanner, at: number): InlineNode | null {
  const text = s.text;
  const close = s.next(LABEL, at + 1);
  if (text[close] !== "]" || text[close + 1] !== "(") return null;
  const end = s.next(ADDRESS, close + 2);
  if (text[end] !== ")") return null;
  const url = text.slice(close + 2, end);
  s.end = end + 1;
  return { type: "link", url, children: parseInline(text.slice(at + 1, close)) };
}

function bareUrl(s: Scanner, at: number): InlineNode | null {
  if (!s.text.startsWith("http", at)) return null;
  const m = BARE_URL.exec(s.text.slice(at, at + URL_LIMIT));
  if (m === null) return null;
  let end = m[0].length;
  while (end > 0 && URL_TRAILING.has(m[0][end - 1] as string)) end -= 1;
  const url = m[0].slice(0, end);
  if (!/^https?:\/\/./.test(url)) return null;
  s.end = at + url.length;
  return { type: "link", url, children: [{ type: "text", text: url }] };
}

function spanAt(s: Scanner, at: number): InlineNode | null {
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

/** Adds `plain` and the characters of `text` from `run` to `at` as one text node, when they are any. */
function pushText(nodes: InlineNode[], plain: string, text: string, run: number, at: number): void {
  const whole = run < at ? plain + text.slice(run, at) : plain;
  if (whole !== "") nodes.push({ type: "text", text: whole });
}

export function parseInline(text: string): InlineNode[] {
  const nodes: InlineNode[] = [];
  let scanner: Scanner | undefined;
  // Plain text so far: `plain`, then the characters from `run` on.
  let plain = "";
  let run = 0;
  let at = 0;
  while (at < text.length) {
    // Plain characters are skipped in one search (spans nest, so the search starts anew each time).
    if (!isMarkup(text.charCodeAt(at))) {
      MARKUP.lastIndex = at;
      const found = MARKUP.exec(text);
      if (found === null) {
        at = text.length;
        break;
      }
      at = found.index;
    }
    const ch = text[at] as string;
    const next = text[at + 1];
    if (ch === "\\" && next !== undefined && ESCAPABLE.has(next)) {
      plain += text.slice(run, at) + next;
      at += 2;
      run = at;
      continue;
    }
    scanner ??= new Scanner(text);
    const node = spanAt(scanner, at);
    if (node !== null) {
      pushText(nodes, plain, text, run, at);
      plain = "";
      nodes.push(node);
      at = run = scanner.end;
      continue;
    }
    // A run of backticks without its closing run is text as a whole.
    at += ch === "`" ? runLength(text, at, "`") : 1;
  }
  pushText(nodes, plain, text, run, at);
  return nodes;
}
