// What a file path, download or address in an answer points to, and how
// risky it is to open. Classification refuses rather than guesses: none
// means plain text. Everything here runs in time linear in the text: agent
// text is outside input.
import { isWhite } from "./chars";
import { classifyRange, PathFacts, shapeEnd } from "./path_facts";
import { CONTROL, fileUrlTarget, LINK_LIMIT, linkExtension, NAMED_EXTENSIONS, riskOf, type LinkTarget } from "./targets";

export { LINK_LIMIT, linkExtension, type LinkRisk, type LinkTarget } from "./targets";

const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);

// One record for the words of running text, one for texts classified on their own.
const WORD_FACTS = new PathFacts();
const TEXT_FACTS = new PathFacts();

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

// Addresses that the URL parser gives back as written: "http" or "https", a lower-case host of
// letters, digits, "-" and "." (no port, no user name), and a path of unreserved characters
// (what follows "?" or "#" leaves the path alone). Anything else is parsed in full.
const PLAIN_URL = /^https?:\/\/([a-z0-9-]+(?:\.[a-z0-9-]+)*)(\/[A-Za-z0-9._~/-]*)?(?![^?#])/;
// Hosts that the parser reads as a number (an IPv4 address) or decodes (punycode), and paths
// with "." or ".." segments, which it resolves.
const NUMBER_HOST = /(?:^|\.)(?:\d+|0x[0-9a-f]*)$/;
const ENCODED_HOST = /(?:^|\.)xn--/;
const DOT_SEGMENT = /\/\.\.?(?:\/|$)/;

export function classifyUrl(address: string): LinkTarget | undefined {
  let host: string;
  let path: string;
  let user = false;
  const plain = PLAIN_URL.exec(address);
  const plainHost = plain?.[1] ?? "";
  const plainPath = plain?.[2] ?? "/";
  if (plain !== null && !NUMBER_HOST.test(plainHost) && !ENCODED_HOST.test(plainHost) && !DOT_SEGMENT.test(plainPath)) {
    host = plainHost;
    path = plainPath;
  } else {
    const url = parseUrl(address);
    if (url === null) return undefined;
    host = url.hostname;
    path = url.pathname;
    user = url.username !== "" || url.password !== "";
  }
  const risk = riskOf(linkExtension(path)) ?? (/\/releases\/download\//i.test(path) ? "download" : null);
  if (risk === null && !user && LOOPBACK.has(host)) return { type: "url", url: address, risk: null, local: true };
  return { type: "url", url: address, risk, local: false };
}

export function classifyPathText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT || CONTROL.test(text)) return undefined;
  if (/^file:\/\//i.test(text)) return fileUrlTarget(text);
  return classifyRange(TEXT_FACTS.read(text), 0, text.length);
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

function schemeEnd(word: string): number {
  const m = /^[a-z][a-z0-9+.-]*:/i.exec(word);
  return m === null ? -1 : m[0].length;
}

/** The pieces found so far in the text being split (one text at a time). */
const found = { source: "", pieces: null as LinkPiece[] | null, done: 0 };

/** Adds each file link of the word that starts at `offset` to the pieces, from the left. */
function scanWord(word: string, offset: number): void {
  if (!/[/\\]/.test(word) && !NAME_EXTENSION.test(word)) return;
  const f = WORD_FACTS.read(word).readShapes();
  const scheme = schemeEnd(word);
  for (let at = 0; at < word.length; ) {
    const end = shapeEnd(f, at);
    // Part of an address written in the same word ("https://host/x.sh") is none.
    const inAddress = end >= 0 && scheme >= 0 && scheme <= at && end - scheme >= 2 && word.startsWith("//", scheme);
    const foundEnd = end < 0 || inAddress ? at : Math.max(at, f.trailStart[end] as number);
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
