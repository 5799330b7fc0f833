// Spans: escapes, code, strong, emphasis, links and bare web addresses.
// Unmatched markers stay text; nothing here can fail. One pass from the left
// over ranges of the one text: a span's content is parsed in place, and every
// search for a closing marker remembers where it got to, so no text is read
// again for each opening marker (agent text is outside input).
import { isWhite } from "./chars";
import { TickRuns } from "./ticks";
import type { InlineNode, SpanContent } from "./types";

const ESCAPABLE = new Uint8Array(128);
for (const ch of "\\`*_{}[]()#+-.!|>~") ESCAPABLE[ch.charCodeAt(0)] = 1;
// Where a span or an escape can begin (a bare address only at its scheme).
const MARKUP = /[\\`*_[]|https?:\/\//g;
const WORD = /[\p{L}\p{N}_]/u;
const URL_LIMIT = 4096;
const URL_TRAILING = new Set(".,;:!?'\"");

// By code unit, and for ASCII without a regular expression: these run once per marker.
function isWord(c: number): boolean {
  if (c < 128) return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;
  return WORD.test(String.fromCharCode(c));
}

const isMarkup = (c: number) => c === 92 || c === 96 || c === 42 || c === 95 || c === 91;

/** Where the next markup at or after `at` starts, or -1 (a search that builds no match). */
function nextMarkup(text: string, at: number): number {
  MARKUP.lastIndex = at;
  if (!MARKUP.test(text)) return -1;
  const end = MARKUP.lastIndex;
  // One mark, or the "//" that ends "http://" or "https://".
  if (text.charCodeAt(end - 1) !== 47) return end - 1;
  return text.startsWith("https://", end - 8) ? end - 8 : end - 7;
}

/** False when the text surely holds no markup (short texts are read without a regular expression). */
function mayHoldMarkup(text: string): boolean {
  if (text.length > 32) return nextMarkup(text, 0) >= 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (isMarkup(c) || c === 104) return true;
  }
  return false;
}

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
  return re.test(text) ? re.lastIndex - 1 : -1;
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

function runLength(text: string, at: number, to: number): number {
  let end = at;
  while (end < to && text.charCodeAt(end) === 96) end += 1;
  return end - at;
}

/**
 * The searches of one text. The searches look at the whole text, so a span's content asks the
 * same searches as the text around it, and an answer past the content's end means none in it.
 */
class Scanner {
  text = "";
  private readonly ticks = new TickRuns();
  private ticksRead = false;
  /** Where the span last found ends. */
  end = 0;
  // Per search: the start it was last asked from and what it found there.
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

  reset(text: string): void {
    this.text = text;
    this.ticksRead = false;
    this.found0 = this.found1 = this.found2 = this.found3 = this.found4 = this.found5 = -1;
  }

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
    if (!this.ticksRead) {
      this.ticks.read(this.text);
      this.ticksRead = true;
    }
    return this.ticks.next(from, count);
  }
}

// Parsing never starts another parse before it ends, so one scanner serves every text in turn.
const scanner = new Scanner();

// The nodes of the spans being parsed, innermost last; each range's nodes are copied out
// into an array of their own length.
const stack: (InlineNode | undefined)[] = [];
let top = 0;
let highest = 0;

// The span parsers: each looks at the span that may open at `at` in the range that ends at
// `to`, and gives its node (setting the scanner's end) or null.

function codeSpan(s: Scanner, at: number, to: number): InlineNode | null {
  const text = s.text;
  const count = runLength(text, at, to);
  const close = s.closingTicks(at + count, count);
  if (close < 0 || close >= to || close === at + count) return null;
  let start = at + count;
  let end = close;
  if (end - start >= 2 && text.charCodeAt(start) === 32 && text.charCodeAt(end - 1) === 32) {
    start += 1;
    end -= 1;
  }
  s.end = close + count;
  return { type: "code", text: text.slice(start, end) };
}

function strong(s: Scanner, at: number, to: number): InlineNode | null {
  const text = s.text;
  const mark = text.charCodeAt(at);
  if (at + 1 >= to || text.charCodeAt(at + 1) !== mark) return null;
  const close = s.next(mark === 42 ? STRONG_STAR : STRONG_UNDERSCORE, at + 2);
  if (close + 2 > to) return null;
  if (close === at + 2 || isWhite(text.charCodeAt(at + 2))) return null;
  const children = spanContent(s, at + 2, close);
  s.end = close + 2;
  return { type: "strong", children };
}

function emphasis(s: Scanner, at: number, from: number, to: number): InlineNode | null {
  const text = s.text;
  const underscore = text.charCodeAt(at) === 95;
  if (underscore && at > from && isWord(text.charCodeAt(at - 1))) return null;
  const close = s.next(underscore ? EM_UNDERSCORE : EM_STAR, at + 1);
  if (close >= to) return null;
  if (close === at + 1 || isWhite(text.charCodeAt(at + 1)) || isWhite(text.charCodeAt(close - 1))) return null;
  if (underscore && close + 1 < to && isWord(text.charCodeAt(close + 1))) return null;
  const children = spanContent(s, at + 1, close);
  s.end = close + 1;
  return { type: "em", children };
}

/** [text](address): the text without "]" or line breaks, the address without ")" or white space. */
function link(s: Scanner, at: number, to: number): InlineNode | null {
  const text = s.text;
  const close = s.next(LABEL, at + 1);
  if (close + 1 >= to || text.charCodeAt(close) !== 93 || text.charCodeAt(close + 1) !== 40) return null;
  const end = s.next(ADDRESS, close + 2);
  if (end >= to || text.charCodeAt(end) !== 41) return null;
  const url = text.slice(close + 2, end);
  const children = spanContent(s, at + 1, close);
  s.end = end + 1;
  return { type: "link", url, children };
}

// Sticky, at most the window long: a long run of address characters is not read again from
// every "http" in it, and no part of the text is copied for the search.
const BARE_URL = new RegExp(`http:\\/\\/[^\\s<>()]{1,${URL_LIMIT - 7}}|https:\\/\\/[^\\s<>()]{1,${URL_LIMIT - 8}}`, "y");

/** "http://" or "https://", then characters other than white space, "<", ">", "(" and ")", without trailing marks. */
function bareUrl(s: Scanner, at: number, to: number): InlineNode | null {
  const text = s.text;
  if (!text.startsWith("http", at)) return null;
  BARE_URL.lastIndex = at;
  if (!BARE_URL.test(text)) return null;
  const scheme = text.charCodeAt(at + 4) === 115 ? at + 8 : at + 7;
  let end = Math.min(BARE_URL.lastIndex, to);
  while (end > scheme && URL_TRAILING.has(text[end - 1] as string)) end -= 1;
  if (end <= scheme) return null;
  const url = text.slice(at, end);
  s.end = end;
  return { type: "link", url, children: url };
}

function spanAt(s: Scanner, at: number, from: number, to: number): InlineNode | null {
  switch (s.text.charCodeAt(at)) {
    case 96: // `
      return codeSpan(s, at, to);
    case 42: // *
    case 95: // _
      return strong(s, at, to) ?? emphasis(s, at, from, to);
    case 91: // [
      return link(s, at, to);
    case 104: // h
      return bareUrl(s, at, to);
    default:
      return null;
  }
}

function push(node: InlineNode): void {
  stack[top] = node;
  top += 1;
  if (top > highest) highest = top;
}

/** Adds `plain` and the characters of the text from `run` to `at` as one text node, when they are any. */
function pushText(text: string, plain: string, run: number, at: number): void {
  const whole = run < at ? (plain === "" ? text.slice(run, at) : plain + text.slice(run, at)) : plain;
  if (whole !== "") push(whole);
}

/** Pushes the spans of the scanner's text from `from` to `to` onto the stack. */
function parseInto(s: Scanner, from: number, to: number): void {
  const text = s.text;
  // Plain text so far: `plain`, then the characters from `run` on.
  let plain = "";
  let run = from;
  let at = from;
  while (at < to) {
    // Plain characters are skipped in one search.
    if (!isMarkup(text.charCodeAt(at))) {
      const found = nextMarkup(text, at);
      if (found < 0 || found >= to) {
        at = to;
        break;
      }
      at = found;
    }
    const code = text.charCodeAt(at);
    if (code === 92 && at + 1 < to && ESCAPABLE[text.charCodeAt(at + 1)] === 1) {
      plain += text.slice(run, at) + text[at + 1];
      at += 2;
      run = at;
      continue;
    }
    const node = spanAt(s, at, from, to);
    if (node !== null) {
      pushText(text, plain, run, at);
      plain = "";
      push(node);
      at = run = s.end;
      continue;
    }
    // A run of backticks without its closing run is text as a whole.
    at += code === 96 ? runLength(text, at, to) : 1;
  }
  pushText(text, plain, run, at);
}

/** The spans of the scanner's text from `from` to `to`: its one text as it is (most spans hold one), else its nodes. */
function spanContent(s: Scanner, from: number, to: number): SpanContent {
  const base = top;
  parseInto(s, from, to);
  const only = top - base === 1 ? stack[base] : undefined;
  const content = typeof only === "string" ? only : copyOut(base, top);
  top = base;
  return content;
}

/** The stack's nodes from `base` to `top` in an array of their own (short ones built directly). */
function copyOut(base: number, end: number): InlineNode[] {
  switch (end - base) {
    case 0:
      return [];
    case 1:
      return [stack[base] as InlineNode];
    case 2:
      return [stack[base] as InlineNode, stack[base + 1] as InlineNode];
    case 3:
      return [stack[base] as InlineNode, stack[base + 1] as InlineNode, stack[base + 2] as InlineNode];
    default:
      return stack.slice(base, end) as InlineNode[];
  }
}

export function parseInline(text: string): SpanContent {
  // Most table cells and many lines hold no markup at all.
  if (!mayHoldMarkup(text)) return text === "" ? [] : text;
  top = highest = 0;
  scanner.reset(text);
  const nodes = spanContent(scanner, 0, text.length);
  // Let go of the nodes and the text (the stack keeps its room).
  for (let i = 0; i < highest; i += 1) stack[i] = undefined;
  scanner.reset("");
  return nodes;
}
