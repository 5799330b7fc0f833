// File paths in agent text: what a path names and how risky it is to open,
// and where file links lie in running text. Character facts of a text let the
// path rules classify any range of it in constant time, so a scan that moves on
// by one character after a miss never reads the rest of a word again. Everything
// here runs in time linear in the text: agent text is outside input.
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
const SHORTEST_WELL_KNOWN = Math.min(...[...WELL_KNOWN].map((e) => e.length));

const CONTROL = /[\u0000-\u001f\u007f]/;
// Patterns live here rather than in the functions: a literal is a new object each time it runs.
const FILE_URL = /^file:\/\//i;
const FILE_URL_HOST = /^file:\/\/(?:localhost)?/i;
const NOT_IN_PATH = /[\s<>"'`]/;

export function riskOf(extension: string): "executable" | "download" | null {
  if (EXECUTABLE.has(extension)) return "executable";
  if (DOWNLOAD.has(extension)) return "download";
  return null;
}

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

function fileTarget(path: string, extension = linkExtension(path)): LinkTarget {
  if (PAGE.has(extension)) return { type: "page", path, risk: "file", local: false };
  return { type: "path", path, risk: riskOf(extension) ?? "file", local: false };
}

function fileUrlPath(text: string): string | undefined {
  const m = FILE_URL_HOST.exec(text);
  if (m === null) return undefined;
  let path: string;
  try {
    path = decodeURIComponent(text.slice(m[0].length));
  } catch {
    return undefined;
  }
  return path.startsWith("/") && !CONTROL.test(path) && path.length <= LINK_LIMIT ? path : undefined;
}

/** A "file://" address (with an optional "localhost"): the page or file it names, or none. */
function fileUrlTarget(text: string): LinkTarget | undefined {
  const path = fileUrlPath(text);
  return path === undefined ? undefined : fileTarget(path);
}

// ---- Character facts and the path rules.

const LETTER = 1; // \p{L}
const WORD = 2; // \p{L}\p{N}_
const NAME = 4; // WORD . -   (pieces of slash-joined names)
const FILE_NAME = 8; // NAME +    (file names with an extension)
const PATH = 16; // anything but white space, < > " ' `
const SEP = 32; // / \
const CONTROL_CHAR = 64;
const TRAIL = 128; // marks that end a sentence rather than a path
const TAIL = 256; // low half of a surrogate pair: belongs to the character before it
const REFUSED = 512; // no path holds it: control characters and what PATH leaves out
const DOT = 1024;
const QUERY = 2048; // ? #
const COLON = 4096;
const MARK_CHAR = 8192; // - _ .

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
  if (!NOT_IN_PATH.test(ch)) flags |= PATH;
  if (ch === "/" || ch === "\\") flags |= SEP;
  if (CONTROL.test(ch)) flags |= CONTROL_CHAR;
  if (".,;:!?'\")]".includes(ch)) flags |= TRAIL;
  if (flags & CONTROL_CHAR || !(flags & PATH)) flags |= REFUSED;
  if (ch === ".") flags |= DOT;
  if (ch === "?" || ch === "#") flags |= QUERY;
  if (ch === ":") flags |= COLON;
  if (ch === "-" || ch === "_" || ch === ".") flags |= MARK_CHAR;
  return flags;
}

/** A growable array that keeps nothing when it grows (every use writes before it reads). */
const room = (array: Int32Array, size: number): Int32Array =>
  array.length >= size ? array : new Int32Array(Math.max(size, array.length * 2));

/**
 * The facts of the text last read, per position: its flags and shapes at once, the facts that the
 * path rules ask about ranges only when a range is first asked about, and from its start on. A kind
 * of character the text lacks leaves its arrays unwritten (`seen` tells which), so that a word
 * costs only what it holds. One record serves text after text, so that reading one allocates
 * nothing once the arrays are big enough.
 */
class PathFacts {
  text = "";
  /** The flags of every character of the text, or-ed together. */
  seen = 0;
  /** Where the range facts hold from (the text's length + 1 before a range is asked about). */
  from = 1;
  flags: Int32Array = new Int32Array(64);
  /** Characters before each position that no path holds: control characters, white space, < > " ' `. */
  refused: Int32Array = new Int32Array(64);
  /** First separator / "?" or "#" / "://" / letter / one of "-_." at or after each position. */
  nextSep: Int32Array = new Int32Array(64);
  nextQuery: Int32Array = new Int32Array(64);
  nextScheme: Int32Array = new Int32Array(64);
  nextLetter: Int32Array = new Int32Array(64);
  nextMark: Int32Array = new Int32Array(64);
  /** Last separator / full stop before each position (from `from` on). */
  prevSep: Int32Array = new Int32Array(64);
  prevDot: Int32Array = new Int32Array(64);
  /** Pieces between separators that are not "." or "..": how many end at or before each position. */
  validEnds: Int32Array = new Int32Array(64);
  /** The start of the first such piece at or after each position; the end of the last one at or before it. */
  nextValidStart: Int32Array = new Int32Array(64);
  prevValidEnd: Int32Array = new Int32Array(64);
  // Shapes.
  /** End of the run of path characters from each position. */
  pathEnd: Int32Array = new Int32Array(64);
  /** End of the run of name characters from each position. */
  nameRunEnd: Int32Array = new Int32Array(64);
  /** End of the longest slash-joined chain of names from each position, or -1 when it has no slash. */
  chainEnd: Int32Array = new Int32Array(64);
  /** End of the rightmost named extension in the file-name run from each position, or -1. */
  nameEnd: Int32Array = new Int32Array(64);
  /** Start of the run of closing marks that ends at each position. */
  trailStart: Int32Array = new Int32Array(64);

  /** Reads the flags of a text; `withShapes` also reads its shapes. */
  read(text: string, withShapes: boolean): this {
    const n = text.length;
    this.text = text;
    this.from = n + 1;
    if (this.flags.length <= n) this.grow(n + 1);
    const flags = this.flags;
    let seen = 0;
    for (let i = 0; i < n; i += 1) {
      const here = flagsAt(text, flags, i);
      flags[i] = here;
      seen |= here;
    }
    flags[n] = 0;
    this.seen = seen;
    if (withShapes) this.readShapes();
    return this;
  }

  /** The shapes of the text read: where each of the four can start, and where it ends. */
  private readShapes(): void {
    const { text, flags, seen, pathEnd, nameRunEnd, chainEnd, nameEnd, trailStart } = this;
    const n = text.length;
    // Every shape but a file name holds a separator; a file name holds a full stop.
    const paths = (seen & SEP) !== 0;
    const names = (seen & DOT) !== 0;
    pathEnd[n] = nameRunEnd[n] = n;
    chainEnd[n] = nameEnd[n] = -1;
    // The end of the run of word characters that starts after the position, and at it.
    let wordAfter = n;
    let wordEnd = n;
    // The rightmost named extension of the file-name run to the right (its dot must not be first).
    let best = -1;
    for (let i = n - 1; i >= 0; i -= 1) {
      const fl = flags[i] as number;
      if (paths) {
        pathEnd[i] = fl & PATH ? (pathEnd[i + 1] as number) : i;
        nameRunEnd[i] = fl & NAME ? (nameRunEnd[i + 1] as number) : i;
        let chain = -1;
        if (fl & NAME) {
          const runEnd = nameRunEnd[i] as number;
          // The chain goes on across "/" when a name follows it.
          const linked = text.charCodeAt(runEnd) === 47 && runEnd + 1 < n && (flags[runEnd + 1] as number) & NAME;
          if (linked) chain = Math.max(chainEnd[runEnd + 1] as number, nameRunEnd[runEnd + 1] as number);
        }
        chainEnd[i] = chain;
      }
      if (!names) continue;
      wordAfter = wordEnd;
      wordEnd = fl & WORD ? wordEnd : i;
      if (!(fl & FILE_NAME)) {
        nameEnd[i] = best = -1;
        continue;
      }
      nameEnd[i] = best;
      if (best === -1 && fl & DOT) {
        if (wordAfter - i - 1 <= LONGEST_EXTENSION && NAMED_EXTENSIONS.has(text.slice(i + 1, wordAfter).toLowerCase())) best = wordAfter;
      }
    }
    if (!(seen & TRAIL)) return;
    trailStart[0] = 0;
    for (let i = 1; i <= n; i += 1) trailStart[i] = (flags[i - 1] as number) & TRAIL ? (trailStart[i - 1] as number) : i;
  }

  /** Makes the range facts hold from `lo` on (ranges are asked about from the left). */
  need(lo: number): void {
    if (lo < this.from) this.readFacts(lo);
  }

  private readFacts(lo: number): void {
    const { text, flags, seen, refused, prevSep, prevDot, validEnds, prevValidEnd } = this;
    const n = text.length;
    this.from = lo;
    const seps = (seen & SEP) !== 0;
    const dots = (seen & DOT) !== 0;
    const refusing = (seen & REFUSED) !== 0;
    // From the left: what lies before each position, counted from `lo`. A range that starts at or
    // after `lo` asks only about separators, full stops and pieces inside it.
    let lastSep = lo - 1;
    let lastDot = -1;
    let valid = 0;
    let lastValidEnd = -1;
    let refusedCount = 0;
    for (let i = lo; i <= n; i += 1) {
      if (i > lo) {
        const f = flags[i - 1] as number;
        if (f & REFUSED) refusedCount += 1;
        if (f & SEP) lastSep = i - 1;
        else if (f & DOT) lastDot = i - 1;
        // A piece ends at i when i is a separator or the end and the character before is not one.
        if (seps && !(f & SEP) && (i === n || (flags[i] as number) & SEP) && isValidPiece(text, lastSep + 1, i)) {
          valid += 1;
          lastValidEnd = i;
        }
      }
      if (refusing) refused[i] = refusedCount;
      if (seps) {
        prevSep[i] = lastSep;
        validEnds[i] = valid;
        prevValidEnd[i] = lastValidEnd;
      }
      if (dots) prevDot[i] = lastDot;
    }
    const { nextSep, nextQuery, nextScheme, nextLetter, nextMark, nextValidStart } = this;
    const queries = (seen & QUERY) !== 0;
    const schemes = (seen & COLON) !== 0 && seps;
    const letters = (seen & LETTER) !== 0;
    const marks = (seen & MARK_CHAR) !== 0;
    nextSep[n] = nextQuery[n] = nextScheme[n] = nextLetter[n] = nextMark[n] = nextValidStart[n] = n;
    // From the right: what lies at or after each position.
    for (let i = n - 1; i >= lo; i -= 1) {
      const f = flags[i] as number;
      if (seps) {
        const sepAt = f & SEP ? i : (nextSep[i + 1] as number);
        nextSep[i] = sepAt;
        const startsPiece = !(f & SEP) && (i === 0 || (flags[i - 1] as number) & SEP);
        nextValidStart[i] = startsPiece && isValidPiece(text, i, sepAt) ? i : (nextValidStart[i + 1] as number);
      }
      if (queries) nextQuery[i] = f & QUERY ? i : (nextQuery[i + 1] as number);
      if (schemes) {
        const scheme = f & COLON && text.charCodeAt(i + 1) === 47 && text.charCodeAt(i + 2) === 47;
        nextScheme[i] = scheme ? i : (nextScheme[i + 1] as number);
      }
      if (letters) nextLetter[i] = f & LETTER && !(f & TAIL) ? i : (nextLetter[i + 1] as number);
      if (marks) nextMark[i] = f & MARK_CHAR ? i : (nextMark[i + 1] as number);
    }
  }

  private grow(size: number): void {
    this.flags = room(this.flags, size);
    this.refused = room(this.refused, size);
    this.nextSep = room(this.nextSep, size);
    this.nextQuery = room(this.nextQuery, size);
    this.nextScheme = room(this.nextScheme, size);
    this.nextLetter = room(this.nextLetter, size);
    this.nextMark = room(this.nextMark, size);
    this.prevSep = room(this.prevSep, size);
    this.prevDot = room(this.prevDot, size);
    this.validEnds = room(this.validEnds, size);
    this.nextValidStart = room(this.nextValidStart, size);
    this.prevValidEnd = room(this.prevValidEnd, size);
    this.pathEnd = room(this.pathEnd, size);
    this.nameRunEnd = room(this.nameRunEnd, size);
    this.chainEnd = room(this.chainEnd, size);
    this.nameEnd = room(this.nameEnd, size);
    this.trailStart = room(this.trailStart, size);
  }
}

/** The flags of the character at `i`, given those before it. */
function flagsAt(text: string, flags: Int32Array, i: number): number {
  const code = text.charCodeAt(i);
  if (code < 128) return ASCII_FLAGS[code] as number;
  if (code >= 0xdc00 && code <= 0xdfff && i > 0 && (flags[i - 1] as number) !== 0 && isHigh(text.charCodeAt(i - 1))) {
    return (flags[i - 1] as number) | TAIL;
  }
  return charFlags(String.fromCodePoint(text.codePointAt(i) as number));
}

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
// By code unit: NaN past the end of the text is neither.
const isSep = (c: number) => c === 47 || c === 92;
const isAsciiLetter = (c: number) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90);

/** A piece that counts as a part of a path: not empty, ".", or "..". */
function isValidPiece(text: string, start: number, end: number): boolean {
  const length = end - start;
  if (length <= 0) return false;
  if (length > 2) return true;
  return !(text.charCodeAt(start) === 46 && (length === 1 || text.charCodeAt(start + 1) === 46));
}

// What the rules ask about a range, with kinds of character the text lacks answered without arrays.
const hasLetterIn = (f: PathFacts, a: number, b: number) => (f.seen & LETTER) !== 0 && (f.nextLetter[a] as number) < b;
const looksLikeFileName = (f: PathFacts, a: number, b: number) =>
  hasLetterIn(f, a, b) && (f.seen & MARK_CHAR) !== 0 && (f.nextMark[a] as number) < b;
const prevSepOf = (f: PathFacts, at: number) => (f.seen & SEP ? (f.prevSep[at] as number) : -1);

/**
 * The path rules for the range [a, b) of a text whose facts were read, without white space at its
 * ends. `classifyDirect` applies the same rules to a range read straight; each keeps its own copy,
 * since sharing them through a call costs this one, tried at every start of a long word, a tenth.
 */
function classifyRange(f: PathFacts, a: number, b: number): LinkTarget | undefined {
  const text = f.text;
  if (b <= a || b - a > LINK_LIMIT) return undefined;
  // A "file://" address is read as one; it may hold what a path may not.
  const c0 = text.charCodeAt(a);
  if ((c0 === 102 || c0 === 70) && text.slice(a, a + 7).toLowerCase() === "file://") {
    const address = text.slice(a, b);
    return CONTROL.test(address) ? undefined : fileUrlTarget(address);
  }
  f.need(a);
  const seen = f.seen;
  if (seen & REFUSED && (f.refused[b] as number) > (f.refused[a] as number)) return undefined;
  // The rules look at the first three characters of the word from `a`, also past `b`.
  const first = c0;
  const second = text.charCodeAt(a + 1);
  if (first === 45 || (f.flags[b - 1] as number) & SEP) return undefined;
  if ((first === 47 && second === 47) || (first === 92 && second === 92)) return undefined;
  if (seen & COLON && seen & SEP && (f.nextScheme[a] as number) + 3 <= b) return undefined;

  // The parts: pieces between runs of separators, without ".", "..".
  const firstSep = seen & SEP ? (f.nextSep[a] as number) : text.length;
  const lastSep = prevSepOf(f, b); // before the last piece, which ends at b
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
  const extEnd = seen & QUERY ? Math.min(f.nextQuery[a] as number, b) : b;
  const nameStart = Math.max(a, prevSepOf(f, extEnd) + 1);
  const dot = seen & DOT ? (f.prevDot[extEnd] as number) : -1;
  const extStart = dot <= nameStart || dot === extEnd - 1 ? extEnd : dot + 1;
  // Longer extensions are none that the rules name.
  const extension = extEnd > extStart && extEnd - extStart <= LONGEST_EXTENSION ? text.slice(extStart, extEnd).toLowerCase() : "";
  const risky = extension !== "" && (riskOf(extension) !== null || PAGE.has(extension));
  if (!slashed && extension !== "" && WEB_ENDINGS.has(extension)) return undefined;
  const letterInExtension = hasLetterIn(f, extStart, extEnd);
  let allowed: boolean;
  const third = text.charCodeAt(a + 2);
  if (isAsciiLetter(first) && second === 58 && isSep(third)) allowed = parts >= 2 || extEnd > extStart;
  else if (first === 126 && isSep(second)) allowed = parts >= 2;
  else if (first === 46 && (isSep(second) || (second === 46 && isSep(third)))) allowed = parts >= 1;
  else if (first === 47) {
    const wellKnown =
      firstEnd - firstStart >= SHORTEST_WELL_KNOWN &&
      firstEnd - firstStart <= LONGEST_WELL_KNOWN &&
      WELL_KNOWN.has(text.slice(firstStart, firstEnd).toLowerCase());
    allowed = letterInExtension || (parts >= 2 && wellKnown) || (parts >= 3 && looksLikeFileName(f, lastPartStart, lastPartEnd));
  } else if (slashed) allowed = risky || (parts >= 2 && looksLikeFileName(f, lastPartStart, lastPartEnd));
  else allowed = risky;
  return allowed ? fileTarget(text.slice(a, b), extension) : undefined;
}

/** The flags of the character at `i` of any text, read without the facts of the text. */
function flagsOf(text: string, i: number): number {
  const code = text.charCodeAt(i);
  if (code < 128) return ASCII_FLAGS[code] as number;
  if (code >= 0xdc00 && code <= 0xdfff && i > 0 && isHigh(text.charCodeAt(i - 1))) {
    return charFlags(String.fromCodePoint(text.codePointAt(i - 1) as number)) | TAIL;
  }
  return charFlags(String.fromCodePoint(text.codePointAt(i) as number));
}

/**
 * The path rules for the range [a, b) of a text, read straight in time linear in its length,
 * without the text's facts: for a text classified on its own, and a range tried once.
 */
function classifyDirect(text: string, a: number, b: number): LinkTarget | undefined {
  if (b <= a || b - a > LINK_LIMIT) return undefined;
  const first = text.charCodeAt(a);
  if ((first === 102 || first === 70) && text.slice(a, a + 7).toLowerCase() === "file://") {
    const address = text.slice(a, b);
    return CONTROL.test(address) ? undefined : fileUrlTarget(address);
  }
  const second = text.charCodeAt(a + 1);
  if (first === 45 || isSep(text.charCodeAt(b - 1))) return undefined;
  if ((first === 47 && second === 47) || (first === 92 && second === 92)) return undefined;
  let firstSep = -1;
  let parts = 0;
  let firstStart = a;
  let firstEnd = b;
  let lastIsFileName = false;
  // The piece being read, and whether it holds a letter or one of "-_.".
  let pieceStart = a;
  let letter = false;
  let mark = false;
  // Up to the first "?" or "#": the last separator and the last full stop.
  let query = -1;
  let sepBefore = a - 1;
  let dotBefore = -1;
  for (let i = a; i <= b; i += 1) {
    const fl = i < b ? flagsOf(text, i) : SEP;
    if (fl & SEP) {
      if (i > pieceStart && isValidPiece(text, pieceStart, i)) {
        if (parts === 0) {
          firstStart = pieceStart;
          firstEnd = i;
        }
        parts += 1;
        lastIsFileName = letter && mark;
      }
      pieceStart = i + 1;
      letter = mark = false;
      if (i === b) break;
      if (firstSep < 0) firstSep = i;
      if (query < 0) sepBefore = i;
      continue;
    }
    if (fl & REFUSED) return undefined;
    if (fl & LETTER && !(fl & TAIL)) letter = true;
    if (fl & MARK_CHAR) mark = true;
    if (fl & COLON) {
      if (i + 3 <= b && text.charCodeAt(i + 1) === 47 && text.charCodeAt(i + 2) === 47) return undefined;
    } else if (query < 0) {
      if (fl & DOT) dotBefore = i;
      else if (fl & QUERY) query = i;
    }
  }
  const extEnd = query >= 0 ? query : b;
  const nameStart = Math.max(a, sepBefore + 1);
  const extStart = dotBefore <= nameStart || dotBefore === extEnd - 1 ? extEnd : dotBefore + 1;
  let letterInExtension = false;
  for (let i = extStart; i < extEnd && !letterInExtension; i += 1) {
    const fl = flagsOf(text, i);
    letterInExtension = (fl & LETTER) !== 0 && !(fl & TAIL);
  }
  if (parts === 0) return undefined;
  const slashed = firstSep >= 0;
  const extension = extEnd > extStart && extEnd - extStart <= LONGEST_EXTENSION ? text.slice(extStart, extEnd).toLowerCase() : "";
  const risky = extension !== "" && (riskOf(extension) !== null || PAGE.has(extension));
  if (!slashed && extension !== "" && WEB_ENDINGS.has(extension)) return undefined;
  let allowed: boolean;
  const third = text.charCodeAt(a + 2);
  if (isAsciiLetter(first) && second === 58 && isSep(third)) allowed = parts >= 2 || extEnd > extStart;
  else if (first === 126 && isSep(second)) allowed = parts >= 2;
  else if (first === 46 && (isSep(second) || (second === 46 && isSep(third)))) allowed = parts >= 1;
  else if (first === 47) {
    const length = firstEnd - firstStart;
    const wellKnown = length >= SHORTEST_WELL_KNOWN && length <= LONGEST_WELL_KNOWN && WELL_KNOWN.has(text.slice(firstStart, firstEnd).toLowerCase());
    allowed = letterInExtension || (parts >= 2 && wellKnown) || (parts >= 3 && lastIsFileName);
  } else if (slashed) allowed = risky || (parts >= 2 && lastIsFileName);
  else allowed = risky;
  return allowed ? fileTarget(text.slice(a, b), extension) : undefined;
}

/** The end of the shape that starts at `at` in a text whose shapes were read, or -1 when none does. */
function shapeEnd(f: PathFacts, at: number): number {
  const text = f.text;
  const fl = f.flags[at] as number;
  if (fl & TAIL) return -1;
  const c0 = text.charCodeAt(at);
  const c1 = text.charCodeAt(at + 1);
  const c2 = text.charCodeAt(at + 2);
  // A drive ("C:/"), home ("~/"), relative ("./", "../") or absolute path runs over path characters.
  const drive = ((c0 >= 65 && c0 <= 90) || (c0 >= 97 && c0 <= 122)) && c1 === 58 && (c2 === 47 || c2 === 92);
  if (f.seen & SEP) {
    if (drive || (c0 === 126 && c1 === 47) || c0 === 47 || (c0 === 46 && (c1 === 47 || (c1 === 46 && c2 === 47)))) {
      return f.pathEnd[at] as number;
    }
    if ((f.chainEnd[at] as number) >= 0) return f.chainEnd[at] as number;
  }
  return f.seen & DOT ? (f.nameEnd[at] as number) : -1;
}

// ---- Classification of whole texts.

// One record for the words of running text (a text classified on its own is one range, read straight).
const WORD_FACTS = new PathFacts();

export function classifyPathText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT || CONTROL.test(text)) return undefined;
  if (FILE_URL.test(text)) return fileUrlTarget(text);
  // Every path has a separator or an extension.
  if (!hasMark(text)) return undefined;
  return classifyDirect(text, 0, text.length);
}

// ---- Finding file links in running text.

// White space by code unit, with ASCII answered here (this runs once per character of a word).
const isSpace = (c: number) => (c < 128 ? c === 32 || (c >= 9 && c <= 13) : isWhite(c));

/** A plain piece of the text is a string, drawn as it stands; a file link is a record. */
export type LinkPiece = string | { type: "link"; text: string; target: LinkTarget };

// Longer runs without white space are data (encoded images, minified code), not prose.
const TOKEN_LIMIT = 4096;

/** The length of the word's leading scheme and its ":" ("https:"), or -1 (read by code unit: a match would be an array per word). */
function schemeEnd(word: string): number {
  if (!isAsciiLetter(word.charCodeAt(0))) return -1;
  for (let i = 1; i < word.length; i += 1) {
    const c = word.charCodeAt(i);
    if (c === 58) return i + 1;
    if (!(isAsciiLetter(c) || (c >= 48 && c <= 57) || c === 43 || c === 46 || c === 45)) return -1;
  }
  return -1;
}

/** The text being split (one at a time): its pieces found so far, in `pieces`, and where the last ends. */
const found = { source: "", count: 0, done: 0 };
// Reused from text to text; a text's pieces are copied out into an array of their own length.
const pieces: LinkPiece[] = [];

function addPiece(piece: LinkPiece): void {
  pieces[found.count] = piece;
  found.count += 1;
}

const isAsciiWord = (c: number) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;

/**
 * False when the word [start, end) of the source surely holds no file link: it has no separator,
 * and no full stop before a named extension. Most words with a mark end a sentence, and are
 * answered here without reading their facts. Outside ASCII the answer is yes, and the rules decide.
 */
function mayHoldPath(source: string, start: number, end: number): boolean {
  for (let i = start; i < end; i += 1) {
    const c = source.charCodeAt(i);
    if (c === 47 || c === 92) return true;
    if (c !== 46) continue;
    let stop = i + 1;
    while (stop < end && isAsciiWord(source.charCodeAt(stop))) stop += 1;
    if (stop < end && source.charCodeAt(stop) >= 128) return true;
    if (stop - i - 1 <= LONGEST_EXTENSION && stop > i + 1 && NAMED_EXTENSIONS.has(source.slice(i + 1, stop).toLowerCase())) return true;
  }
  return false;
}

/** Adds the link [at, end) of the word that starts at `offset` to the pieces, after the text before it. */
function addLink(word: string, offset: number, at: number, end: number, target: LinkTarget): void {
  if (offset + at > found.done) addPiece(found.source.slice(found.done, offset + at));
  // The path is the link's own text unless it was decoded from a (longer) "file://" address.
  const own = target.type !== "url" && target.path.length === end - at;
  addPiece({ type: "link", text: own ? target.path : word.slice(at, end), target });
  found.done = offset + end;
}

// Part of an address written in the same word ("https://host/x.sh") is none.
const inAddress = (word: string, scheme: number, at: number, end: number) =>
  end >= 0 && scheme >= 0 && scheme <= at && end - scheme >= 2 && word.startsWith("//", scheme);

/** Adds each file link of the word that starts at `offset` to the pieces, from the left, from `from` on. */
function scanWord(word: string, offset: number, scheme: number, from: number): void {
  const f = WORD_FACTS.read(word, true);
  for (let at = from; at < word.length; ) {
    const end = shapeEnd(f, at);
    const addressed = end >= 0 && scheme >= 0 && inAddress(word, scheme, at, end);
    const foundEnd = end < 0 || addressed ? at : Math.max(at, f.seen & TRAIL ? (f.trailStart[end] as number) : end);
    // Longer ranges are no link (the first test of the rules, asked here without a call).
    const target = foundEnd > at && foundEnd - at <= LINK_LIMIT ? classifyRange(f, at, foundEnd) : undefined;
    if (target === undefined) {
      at += 1;
      continue;
    }
    addLink(word, offset, at, foundEnd, target);
    at = foundEnd;
  }
}

// Short words of ASCII characters are read straight, without their facts: most words that reach
// the rules hold one link at their first start, and reading the facts costs more than that one try.
const DIRECT_LIMIT = 64;
const ASCII_PATH = (c: number) => ((ASCII_FLAGS[c] as number) & PATH) !== 0;
const ASCII_NAME = (c: number) => ((ASCII_FLAGS[c] as number) & NAME) !== 0;
const ASCII_FILE_NAME = (c: number) => ((ASCII_FLAGS[c] as number) & FILE_NAME) !== 0;

/** What `shapeEnd` gives for an ASCII word, read from `at` on (in time linear in the rest of the word). */
function directShapeEnd(word: string, at: number): number {
  const n = word.length;
  const c0 = word.charCodeAt(at);
  const c1 = word.charCodeAt(at + 1);
  const c2 = word.charCodeAt(at + 2);
  const drive = isAsciiLetter(c0) && c1 === 58 && (c2 === 47 || c2 === 92);
  if (drive || (c0 === 126 && c1 === 47) || c0 === 47 || (c0 === 46 && (c1 === 47 || (c1 === 46 && c2 === 47)))) {
    let end = at;
    while (end < n && ASCII_PATH(word.charCodeAt(end))) end += 1;
    return end;
  }
  // Names joined by "/", at least two.
  let end = at;
  let linked = false;
  for (;;) {
    while (end < n && ASCII_NAME(word.charCodeAt(end))) end += 1;
    if (end === at || word.charCodeAt(end) !== 47 || end + 1 >= n || !ASCII_NAME(word.charCodeAt(end + 1))) break;
    linked = true;
    end += 1;
  }
  if (linked) return end;
  // A file name: the rightmost full stop after `at` in its run that a named extension follows.
  if (!ASCII_FILE_NAME(c0)) return -1;
  let runEnd = at + 1;
  while (runEnd < n && ASCII_FILE_NAME(word.charCodeAt(runEnd))) runEnd += 1;
  for (let dot = runEnd - 1; dot > at; dot -= 1) {
    if (word.charCodeAt(dot) !== 46) continue;
    let stop = dot + 1;
    while (stop < n && isAsciiWord(word.charCodeAt(stop))) stop += 1;
    if (stop - dot - 1 <= LONGEST_EXTENSION && stop > dot + 1 && NAMED_EXTENSIONS.has(word.slice(dot + 1, stop).toLowerCase())) return stop;
  }
  return -1;
}

/**
 * Adds the file links of a short ASCII word as `scanWord` does, while each try finds one. Gives
 * where the word's facts must take over (after a try that finds none, a scan by one character
 * from there would read the rest of the word again), or the word's length when it is done.
 */
function scanDirect(word: string, offset: number, scheme: number, lastSep: number, lastDot: number): number {
  const n = word.length;
  for (let at = 0; at < n; ) {
    // Every shape holds a separator from its start on, or a full stop after its start.
    if (at > lastSep && lastDot <= at) return n;
    const c0 = word.charCodeAt(at);
    if (!ASCII_FILE_NAME(c0) && c0 !== 47 && !(c0 === 126 && word.charCodeAt(at + 1) === 47)) {
      at += 1;
      continue;
    }
    const end = directShapeEnd(word, at);
    if (end < 0 || inAddress(word, scheme, at, end)) return at;
    let foundEnd = end;
    while (foundEnd > at && (ASCII_FLAGS[word.charCodeAt(foundEnd - 1)] as number) & TRAIL) foundEnd -= 1;
    const target = foundEnd > at ? classifyDirect(word, at, foundEnd) : undefined;
    if (target === undefined) return at;
    addLink(word, offset, at, foundEnd, target);
    at = foundEnd;
  }
  return n;
}

/** Adds each file link of the word [start, end) of the source to the pieces. */
function scanSourceWord(source: string, start: number, end: number): void {
  const word = source.slice(start, end);
  const scheme = schemeEnd(word);
  let from = 0;
  if (word.length <= DIRECT_LIMIT) {
    let ascii = true;
    let lastSep = -1;
    let lastDot = -1;
    for (let i = 0; i < word.length && ascii; i += 1) {
      const c = word.charCodeAt(i);
      if (c === 47 || c === 92) lastSep = i;
      else if (c === 46) lastDot = i;
      else ascii = c < 128;
    }
    if (ascii) from = scanDirect(word, start, scheme, lastSep, lastDot);
  }
  if (from < word.length) scanWord(word, start, scheme, from);
}

// Every shape holds a slash, a backslash or a dot: words are found from these.
const MARK = /[./\\]/g;

/** Whether the text holds a slash, a backslash or a dot (short texts are read without a regular expression). */
function hasMark(text: string): boolean {
  if (text.length > 32) {
    MARK.lastIndex = 0;
    return MARK.test(text);
  }
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 46 || c === 47 || c === 92) return true;
  }
  return false;
}

/**
 * False when the text surely holds no file link, so that a caller can draw it as it is without
 * asking for its pieces (most text between spans has none).
 */
export const mayHoldFileLink = (text: string) => hasMark(text);

/** Splits a text into plain pieces and the file links found in it. */
export function detectFileLinks(source: string): LinkPiece[] {
  const n = source.length;
  // No quick test for a text without a mark here: drawing asks `mayHoldFileLink` first, and
  // the search below finds no word in such a text.
  found.source = source;
  found.count = 0;
  found.done = 0;
  // Each word is read once: from its first mark out to the white space on either side.
  let wordEnd = 0;
  for (MARK.lastIndex = 0; MARK.test(source); MARK.lastIndex = wordEnd) {
    let start = MARK.lastIndex - 1;
    while (start > wordEnd && !isSpace(source.charCodeAt(start - 1))) start -= 1;
    wordEnd = MARK.lastIndex;
    while (wordEnd < n && !isSpace(source.charCodeAt(wordEnd))) wordEnd += 1;
    if (wordEnd - start <= TOKEN_LIMIT && mayHoldPath(source, start, wordEnd)) scanSourceWord(source, start, wordEnd);
  }
  found.source = "";
  if (found.count === 0) return n === 0 ? [] : [source];
  if (found.done < n) addPiece(source.slice(found.done));
  const split = pieces.slice(0, found.count);
  // Let go of the pieces (the array keeps its room).
  for (let i = 0; i < found.count; i += 1) pieces[i] = "";
  return split;
}
