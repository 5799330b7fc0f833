// What a file path, download or address in an answer points to, and how
// risky it is to open. Classification refuses rather than guesses: none
// means plain text. Everything here runs in time linear in the text: agent
// text is outside input.

import { isWhite } from "./chars";

export type LinkRisk = "executable" | "download" | "file";

export type LinkTarget =
  | { type: "url"; url: string; risk: "executable" | "download" | null; local: boolean }
  | { type: "page" | "path"; path: string; risk: LinkRisk; local: false };

export const LINK_LIMIT = 2048;

const EXECUTABLE = new Set(
  "appimage deb rpm exe msi msix msixbundle dmg pkg apk ipa run bin sh bash zsh fish bat cmd ps1 psm1 vbs vbe scr com cpl jar app command desktop dll so dylib elf".split(" "),
);
const DOWNLOAD = new Set(
  "zip tar gz tgz bz2 xz 7z rar iso img pdf doc docx xls xlsx ppt pptx csv mp3 mp4 mov avi mkv wav flac wasm vsix nupkg whl gem crx xpi".split(" "),
);
const PAGE = new Set(["html", "htm"]);
const NAMED_EXTENSIONS = new Set([...EXECUTABLE, ...DOWNLOAD, ...PAGE]);
const LONGEST_EXTENSION = Math.max(...[...NAMED_EXTENSIONS].map((e) => e.length));
// Risky extensions that are far more often the last label of a web host ("github.com",
// "site.netlify.app"): without a path separator such a name is no file.
const WEB_ENDINGS = new Set(["com", "app"]);
const WELL_KNOWN = new Set(
  "home users tmp var etc usr opt mnt srv root bin sbin lib lib64 dev proc sys run media volumes applications library system private".split(" "),
);
const LONGEST_WELL_KNOWN = Math.max(...[...WELL_KNOWN].map((e) => e.length));
const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);

const CONTROL = /[\u0000-\u001f\u007f]/;

function riskOf(extension: string): "executable" | "download" | null {
  if (EXECUTABLE.has(extension)) return "executable";
  if (DOWNLOAD.has(extension)) return "download";
  return null;
}

// ---- Character facts of one text, so that any range of it classifies in constant time.

const LETTER = 1; // \p{L}
const WORD = 2; // \p{L}\p{N}_
const NAME = 4; // WORD . -   (pieces of slash-joined names)
const FILE_NAME = 8; // NAME +    (file names with an extension)
const PATH = 16; // anything but white space, < > " ' `
const SEP = 32; // / \
const CONTROL_CHAR = 64;
const TRAIL = 128; // marks that end a sentence rather than a path
const TAIL = 256; // low half of a surrogate pair: belongs to the character before it

const IS_LETTER = /\p{L}/u;
const IS_NUMBER = /\p{N}/u;
const ASCII_FLAGS = new Uint16Array(128);
for (let c = 0; c < 128; c += 1) ASCII_FLAGS[c] = charFlags(String.fromCharCode(c));

function charFlags(ch: string): number {
  let flags = 0;
  if (IS_LETTER.test(ch)) flags |= LETTER | WORD;
  else if (IS_NUMBER.test(ch) || ch === "_") flags |= WORD;
  if (flags & WORD || ch === "." || ch === "-") flags |= NAME;
  if (flags & NAME || ch === "+") flags |= FILE_NAME;
  if (!/[\s<>"'`]/.test(ch)) flags |= PATH;
  if (ch === "/" || ch === "\\") flags |= SEP;
  if (CONTROL.test(ch)) flags |= CONTROL_CHAR;
  if (".,;:!?'\")]".includes(ch)) flags |= TRAIL;
  return flags;
}

/** Arrays reused from text to text: scanning a word must not allocate per word. */
class Pool {
  private readonly arrays: Int32Array[] = [];
  readonly facts = {} as Facts;
  readonly shapes = {} as Shapes;
  /** Array number `slot`, with room for at least `size` entries (older contents left in it). */
  take(slot: number, size: number): Int32Array {
    let array = this.arrays[slot];
    if (array === undefined || array.length < size) {
      array = new Int32Array(Math.max(size, 64));
      this.arrays[slot] = array;
    }
    return array;
  }
}

// One pool for the words of running text, one for texts classified on their own (which a
// scan can call for a "file://" word while its own arrays are in use).
const WORD_POOL = new Pool();
const TEXT_POOL = new Pool();

/** The facts of the text last read into a pool (the record and its arrays are the pool's). */
type Facts = {
  text: string;
  flags: Int32Array;
  /** Control characters, and characters that no path holds, before each position. */
  controls: Int32Array;
  nonPath: Int32Array;
  /** First separator / "?" or "#" / "://" / letter / one of "-_." at or after each position. */
  nextSep: Int32Array;
  nextQuery: Int32Array;
  nextScheme: Int32Array;
  nextLetter: Int32Array;
  nextMark: Int32Array;
  /** Last separator / full stop before each position. */
  prevSep: Int32Array;
  prevDot: Int32Array;
  /** Pieces between separators that are not "." or "..": how many end at or before each position. */
  validEnds: Int32Array;
  /** The start of the first such piece at or after each position; the end of the last one at or before it. */
  nextValidStart: Int32Array;
  prevValidEnd: Int32Array;
};

/** The flags of the character at `i`, given those before it. */
function flagsAt(text: string, flags: Int32Array, i: number): number {
  const code = text.charCodeAt(i);
  if (code < 128) return ASCII_FLAGS[code] as number;
  if (code >= 0xdc00 && code <= 0xdfff && i > 0 && (flags[i - 1] as number) !== 0 && isHigh(text.charCodeAt(i - 1))) {
    return (flags[i - 1] as number) | TAIL;
  }
  return charFlags(String.fromCodePoint(text.codePointAt(i) as number));
}

function textFacts(text: string, pool: Pool): Facts {
  const n = text.length;
  const flags = pool.take(0, n + 1);
  const controls = pool.take(1, n + 1);
  const nonPath = pool.take(2, n + 1);
  const prevSep = pool.take(3, n + 1);
  const prevDot = pool.take(4, n + 1);
  const validEnds = pool.take(5, n + 1);
  const prevValidEnd = pool.take(6, n + 1);
  // From the left: each character's flags, and what lies before each position.
  let lastSep = -1;
  let lastDot = -1;
  let valid = 0;
  let lastValidEnd = -1;
  let controlCount = 0;
  let nonPathCount = 0;
  for (let i = 0; i <= n; i += 1) {
    const here = i < n ? flagsAt(text, flags, i) : 0;
    flags[i] = here;
    if (i > 0) {
      const f = flags[i - 1] as number;
      if (f & CONTROL_CHAR) controlCount += 1;
      if (!(f & PATH)) nonPathCount += 1;
      if (f & SEP) lastSep = i - 1;
      else if (text.charCodeAt(i - 1) === 46) lastDot = i - 1;
      // A piece ends at i when i is a separator or the end and the character before is not one.
      if (!(f & SEP) && (i === n || here & SEP) && isValidPiece(text, lastSep + 1, i)) {
        valid += 1;
        lastValidEnd = i;
      }
    }
    controls[i] = controlCount;
    nonPath[i] = nonPathCount;
    prevSep[i] = lastSep;
    prevDot[i] = lastDot;
    validEnds[i] = valid;
    prevValidEnd[i] = lastValidEnd;
  }
  const nextSep = pool.take(7, n + 1);
  const nextQuery = pool.take(8, n + 1);
  const nextScheme = pool.take(9, n + 1);
  const nextLetter = pool.take(10, n + 1);
  const nextMark = pool.take(11, n + 1);
  const nextValidStart = pool.take(12, n + 1);
  nextSep[n] = nextQuery[n] = nextScheme[n] = nextLetter[n] = nextMark[n] = nextValidStart[n] = n;
  // From the right: what lies at or after each position.
  for (let i = n - 1; i >= 0; i -= 1) {
    const f = flags[i] as number;
    const code = text.charCodeAt(i);
    const sepAt = f & SEP ? i : (nextSep[i + 1] as number);
    nextSep[i] = sepAt;
    nextQuery[i] = code === 63 || code === 35 ? i : (nextQuery[i + 1] as number);
    const scheme = code === 58 && text.charCodeAt(i + 1) === 47 && text.charCodeAt(i + 2) === 47;
    nextScheme[i] = scheme ? i : (nextScheme[i + 1] as number);
    nextLetter[i] = f & LETTER && !(f & TAIL) ? i : (nextLetter[i + 1] as number);
    nextMark[i] = code === 45 || code === 95 || code === 46 ? i : (nextMark[i + 1] as number);
    const startsPiece = !(f & SEP) && (i === 0 || (flags[i - 1] as number) & SEP);
    nextValidStart[i] = startsPiece && isValidPiece(text, i, sepAt) ? i : (nextValidStart[i + 1] as number);
  }
  const facts = pool.facts;
  facts.text = text;
  facts.flags = flags;
  facts.controls = controls;
  facts.nonPath = nonPath;
  facts.nextSep = nextSep;
  facts.nextQuery = nextQuery;
  facts.nextScheme = nextScheme;
  facts.nextLetter = nextLetter;
  facts.nextMark = nextMark;
  facts.prevSep = prevSep;
  facts.prevDot = prevDot;
  facts.validEnds = validEnds;
  facts.nextValidStart = nextValidStart;
  facts.prevValidEnd = prevValidEnd;
  return facts;
}

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isSep = (ch: string | undefined) => ch === "/" || ch === "\\";
const isAsciiLetter = (ch: string | undefined) => ch !== undefined && ((ch >= "a" && ch <= "z") || (ch >= "A" && ch <= "Z"));

/** A piece that counts as a part of a path: not empty, ".", or "..". */
function isValidPiece(text: string, start: number, end: number): boolean {
  const length = end - start;
  if (length <= 0) return false;
  if (length > 2) return true;
  return !(text.charCodeAt(start) === 46 && (length === 1 || text.charCodeAt(start + 1) === 46));
}

const hasLetterIn = (f: Facts, a: number, b: number) => (f.nextLetter[a] as number) < b;
const looksLikeFileName = (f: Facts, a: number, b: number) => hasLetterIn(f, a, b) && (f.nextMark[a] as number) < b;

/** The path rules for the range [a, b) of a text without white space at its ends. */
function classifyRange(f: Facts, a: number, b: number): LinkTarget | undefined {
  const text = f.text;
  if (b <= a || b - a > LINK_LIMIT || (f.controls[b] as number) > (f.controls[a] as number)) return undefined;
  if ((text[a] === "f" || text[a] === "F") && text.slice(a, a + 7).toLowerCase() === "file://") return classifyPathText(text.slice(a, b));
  if ((f.nonPath[b] as number) > (f.nonPath[a] as number)) return undefined;
  const first = text[a];
  const second = text[a + 1];
  if (first === "-" || (f.flags[b - 1] as number) & SEP) return undefined;
  if ((first === "/" && second === "/") || (first === "\\" && second === "\\")) return undefined;
  if ((f.nextScheme[a] as number) + 3 <= b) return undefined;

  // The parts: pieces between runs of separators, without ".", "..".
  const firstSep = f.nextSep[a] as number;
  const lastSep = f.prevSep[b] as number; // before the last piece, which ends at b
  const slashed = firstSep < b;
  const lastStart = Math.max(a, lastSep + 1);
  let parts: number;
  // The first and the last part, where the rules below look at them.
  let firstStart = a;
  let firstEnd = b;
  let lastPartStart = a;
  let lastPartEnd = b;
  if (!slashed) parts = isValidPiece(text, a, b) ? 1 : 0;
  else {
    const headValid = !((f.flags[a] as number) & SEP) && isValidPiece(text, a, firstSep);
    const tailValid = isValidPiece(text, lastStart, b);
    const middle = (f.validEnds[lastSep] as number) - (f.validEnds[firstSep] as number);
    parts = (headValid ? 1 : 0) + middle + (tailValid ? 1 : 0);
    if (headValid) firstEnd = firstSep;
    else if (middle > 0) {
      firstStart = f.nextValidStart[firstSep] as number;
      firstEnd = f.nextSep[firstStart] as number;
    } else firstStart = lastStart;
    if (tailValid) lastPartStart = lastStart;
    else if (middle > 0) {
      lastPartEnd = f.prevValidEnd[lastSep] as number;
      lastPartStart = (f.prevSep[lastPartEnd] as number) + 1;
    } else lastPartEnd = firstSep;
  }
  if (parts === 0) return undefined;
  // The extension of the last component of the part before "?" or "#".
  const extEnd = Math.min(f.nextQuery[a] as number, b);
  const nameStart = Math.max(a, (f.prevSep[extEnd] as number) + 1);
  const dot = f.prevDot[extEnd] as number;
  const extStart = dot <= nameStart || dot === extEnd - 1 ? extEnd : dot + 1;
  // Longer extensions are none that the rules name.
  const extension = extEnd - extStart <= LONGEST_EXTENSION ? text.slice(extStart, extEnd).toLowerCase() : "";
  const risky = riskOf(extension) !== null || PAGE.has(extension);
  if (!slashed && WEB_ENDINGS.has(extension)) return undefined;
  const letterInExtension = hasLetterIn(f, extStart, extEnd);
  let allowed: boolean;
  const third = text[a + 2];
  if (isAsciiLetter(first) && second === ":" && (third === "/" || third === "\\")) allowed = parts >= 2 || extEnd > extStart;
  else if (first === "~" && (second === "/" || second === "\\")) allowed = parts >= 2;
  else if (first === "." && (isSep(second) || (second === "." && isSep(third)))) allowed = parts >= 1;
  else if (first === "/") {
    const wellKnown = firstEnd - firstStart <= LONGEST_WELL_KNOWN && WELL_KNOWN.has(text.slice(firstStart, firstEnd).toLowerCase());
    allowed = letterInExtension || (parts >= 2 && wellKnown) || (parts >= 3 && looksLikeFileName(f, lastPartStart, lastPartEnd));
  } else if (slashed) allowed = risky || (parts >= 2 && looksLikeFileName(f, lastPartStart, lastPartEnd));
  else allowed = risky;
  return allowed ? fileTarget(text.slice(a, b), extension) : undefined;
}

// ---- Classification of whole texts.

/** The extension of the last component, lower-cased; "" without a dot, or with one first or last. */
export function linkExtension(text: string): string {
  const query = text.indexOf("?");
  const fragment = text.indexOf("#");
  const cut = query < 0 ? fragment : fragment < 0 ? query : Math.min(query, fragment);
  const path = cut < 0 ? text : text.slice(0, cut);
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  return dot <= 0 || dot === name.length - 1 ? "" : name.slice(dot + 1).toLowerCase();
}

export const isHttpUrl = (text: string) => /^https?:\/\/\S+$/i.test(text);

function parseUrl(address: string): URL | null {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

const isLoopback = (url: URL) => LOOPBACK.has(url.hostname) && url.username === "" && url.password === "";

export function isLoopbackUrl(address: string): boolean {
  const url = parseUrl(address);
  return url !== null && isLoopback(url);
}

export function classifyUrl(address: string): LinkTarget | undefined {
  const url = parseUrl(address);
  if (url === null) return undefined;
  const path = url.pathname;
  const risk = riskOf(linkExtension(path)) ?? (/\/releases\/download\//i.test(path) ? "download" : null);
  if (risk === null && isLoopback(url)) return { type: "url", url: address, risk: null, local: true };
  return { type: "url", url: address, risk, local: false };
}

function fileTarget(path: string, extension = linkExtension(path)): LinkTarget {
  if (PAGE.has(extension)) return { type: "page", path, risk: "file", local: false };
  return { type: "path", path, risk: riskOf(extension) ?? "file", local: false };
}

function fileUrlPath(text: string): string | undefined {
  const m = /^file:\/\/(?:localhost)?/i.exec(text);
  if (m === null) return undefined;
  let path: string;
  try {
    path = decodeURIComponent(text.slice(m[0].length));
  } catch {
    return undefined;
  }
  return path.startsWith("/") && !CONTROL.test(path) && path.length <= LINK_LIMIT ? path : undefined;
}

export function classifyPathText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT || CONTROL.test(text)) return undefined;
  if (/^file:\/\//i.test(text)) {
    const path = fileUrlPath(text);
    return path === undefined ? undefined : fileTarget(path);
  }
  return classifyRange(textFacts(text, TEXT_POOL), 0, text.length);
}

export function classifyLinkText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT) return undefined;
  return isHttpUrl(text) ? classifyUrl(text) : classifyPathText(text);
}

// ---- Finding file links in running text.

export type LinkPiece = { type: "text"; text: string } | { type: "link"; text: string; target: LinkTarget };

// Longer runs without white space are data (encoded images, minified code), not prose.
const TOKEN_LIMIT = 4096;
const NAME_EXTENSION = new RegExp(`\\.(?:${[...NAMED_EXTENSIONS].join("|")})(?![\\p{L}\\p{N}_])`, "iu");

/**
 * Where each of the four shapes can start in a word and where it ends, so that a scan that moves
 * on by one character after a miss never re-reads the rest of the word.
 */
type Shapes = {
  /** End of the run of path characters from each position. */
  pathEnd: Int32Array;
  /** End of the longest slash-joined chain of names from each position, or -1 when it has no slash. */
  chainEnd: Int32Array;
  /** End of the rightmost named extension in the file-name run from each position, or -1. */
  nameEnd: Int32Array;
  /** Start of the run of closing marks that ends at each position. */
  trailStart: Int32Array;
};

function wordShapes(f: Facts, pool: Pool): Shapes {
  const n = f.text.length;
  const text = f.text;
  const flags = f.flags;
  const pathEnd = pool.take(20, n + 1);
  const nameRunEnd = pool.take(21, n + 1);
  const chainEnd = pool.take(22, n + 1);
  const nameEnd = pool.take(23, n + 1);
  const wordEnd = pool.take(25, n + 1);
  const trailStart = pool.take(26, n + 1);
  pathEnd[n] = nameRunEnd[n] = wordEnd[n] = n;
  chainEnd[n] = nameEnd[n] = -1;
  // The rightmost named extension of the file-name run to the right (its dot must not be first).
  let best = -1;
  for (let i = n - 1; i >= 0; i -= 1) {
    const fl = flags[i] as number;
    pathEnd[i] = fl & PATH ? (pathEnd[i + 1] as number) : i;
    nameRunEnd[i] = fl & NAME ? (nameRunEnd[i + 1] as number) : i;
    wordEnd[i] = fl & WORD ? (wordEnd[i + 1] as number) : i;
    let chain = -1;
    if (fl & NAME) {
      const runEnd = nameRunEnd[i] as number;
      // The chain goes on across "/" when a name follows it.
      const linked = text.charCodeAt(runEnd) === 47 && runEnd + 1 < n && (flags[runEnd + 1] as number) & NAME;
      if (linked) chain = Math.max(chainEnd[runEnd + 1] as number, nameRunEnd[runEnd + 1] as number);
    }
    chainEnd[i] = chain;
    if (!(fl & FILE_NAME)) {
      nameEnd[i] = best = -1;
      continue;
    }
    nameEnd[i] = best;
    if (best === -1 && text.charCodeAt(i) === 46) {
      const end = wordEnd[i + 1] as number;
      if (end - i - 1 <= LONGEST_EXTENSION && NAMED_EXTENSIONS.has(text.slice(i + 1, end).toLowerCase())) best = end;
    }
  }
  for (let i = 0; i <= n; i += 1) trailStart[i] = i > 0 && (flags[i - 1] as number) & TRAIL ? (trailStart[i - 1] as number) : i;
  const shapes = pool.shapes;
  shapes.pathEnd = pathEnd;
  shapes.chainEnd = chainEnd;
  shapes.nameEnd = nameEnd;
  shapes.trailStart = trailStart;
  return shapes;
}

/** The end of the shape that starts at `at`, or -1 when none does. */
function shapeEnd(f: Facts, s: Shapes, at: number): number {
  const text = f.text;
  const fl = f.flags[at] as number;
  if (fl & TAIL) return -1;
  const c0 = text[at];
  const c1 = text[at + 1];
  const c2 = text[at + 2];
  if (isAsciiLetter(c0) && c1 === ":" && isSep(c2)) return s.pathEnd[at] as number;
  if ((c0 === "~" && c1 === "/") || c0 === "/" || (c0 === "." && (c1 === "/" || (c1 === "." && c2 === "/")))) {
    return s.pathEnd[at] as number;
  }
  if ((s.chainEnd[at] as number) >= 0) return s.chainEnd[at] as number;
  return s.nameEnd[at] as number;
}

function schemeEnd(word: string): number {
  const m = /^[a-z][a-z0-9+.-]*:/i.exec(word);
  return m === null ? -1 : m[0].length;
}

/** The pieces found so far in the text being split (one text at a time). */
const found = { source: "", pieces: null as LinkPiece[] | null, done: 0 };

/** Adds each file link of the word that starts at `offset` to the pieces, from the left. */
function scanWord(word: string, offset: number): void {
  if (!/[/\\]/.test(word) && !NAME_EXTENSION.test(word)) return;
  const f = textFacts(word, WORD_POOL);
  const s = wordShapes(f, WORD_POOL);
  const scheme = schemeEnd(word);
  for (let at = 0; at < word.length; ) {
    const end = shapeEnd(f, s, at);
    // Part of an address written in the same word ("https://host/x.sh") is none.
    const inAddress = end >= 0 && scheme >= 0 && scheme <= at && end - scheme >= 2 && word.startsWith("//", scheme);
    const foundEnd = end < 0 || inAddress ? at : Math.max(at, s.trailStart[end] as number);
    const target = foundEnd > at ? classifyRange(f, at, foundEnd) : undefined;
    if (target === undefined) {
      at += 1;
      continue;
    }
    const pieces = (found.pieces ??= []);
    if (offset + at > found.done) pieces.push({ type: "text", text: found.source.slice(found.done, offset + at) });
    pieces.push({ type: "link", text: word.slice(at, foundEnd), target });
    found.done = offset + foundEnd;
    at = foundEnd;
  }
}

// Every shape holds a slash, a backslash or a dot: words are found from these.
const MARK = /[./\\]/g;

/** Splits a text into plain pieces and the file links found in it. */
export function detectFileLinks(source: string): LinkPiece[] {
  const n = source.length;
  found.source = source;
  found.pieces = null;
  found.done = 0;
  // Each word is read once: from its first mark out to the white space on either side.
  let wordEnd = 0;
  for (MARK.lastIndex = 0; MARK.test(source); MARK.lastIndex = wordEnd) {
    let start = MARK.lastIndex - 1;
    while (start > wordEnd && !isWhite(source.charCodeAt(start - 1))) start -= 1;
    wordEnd = MARK.lastIndex;
    while (wordEnd < n && !isWhite(source.charCodeAt(wordEnd))) wordEnd += 1;
    if (wordEnd - start <= TOKEN_LIMIT) scanWord(source.slice(start, wordEnd), start);
  }
  const pieces = found.pieces as LinkPiece[] | null;
  const done = found.done;
  found.source = "";
  found.pieces = null;
  // A text without links stays one piece.
  if (pieces === null) return n === 0 ? [] : [{ type: "text", text: source }];
  if (done < n) pieces.push({ type: "text", text: source.slice(done) });
  return pieces;
}
