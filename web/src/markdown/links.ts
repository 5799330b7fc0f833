// What a file path, download or address in an answer points to, and how
// risky it is to open. Classification refuses rather than guesses: none
// means plain text. Everything here runs in time linear in the text: agent
// text is outside input.
import { classifyPathText, LINK_LIMIT, linkExtension, riskOf, type LinkTarget } from "./paths";

export { classifyPathText, detectFileLinks, LINK_LIMIT, linkExtension, mayHoldFileLink, type LinkPiece, type LinkRisk, type LinkTarget } from "./paths";

const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);
// Patterns live here rather than in the functions: a literal is a new object each time it runs.
const HTTP_URL = /^https?:\/\/\S+$/i;
const RELEASE_DOWNLOAD = /\/releases\/download\//gi;

export const isHttpUrl = (text: string) => HTTP_URL.test(text);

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
// Read by character, since a match would be an array and two texts per address.
const isHostChar = (c: number) => (c >= 97 && c <= 122) || (c >= 48 && c <= 57) || c === 45;
const isPathChar = (c: number) =>
  (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 45 || c === 46 || c === 95 || c === 126 || c === 47;

/** Where the host and path of a plain address end (see above), or -1 when it is not one. */
function plainEnd(address: string, start: number): number {
  let at = start;
  for (;;) {
    const label = at;
    while (isHostChar(address.charCodeAt(at))) at += 1;
    if (at === label) return -1;
    if (address.charCodeAt(at) !== 46) break;
    at += 1;
  }
  if (address.charCodeAt(at) === 47) while (isPathChar(address.charCodeAt(at))) at += 1;
  const next = address.charCodeAt(at);
  return at === address.length || next === 63 || next === 35 ? at : -1;
}
// Hosts that the parser reads as a number (an IPv4 address: a last label of digits, or "0x" and
// hex digits) or decodes (punycode: a label that starts with "xn--"), and paths with "." or ".."
// segments, which it resolves. Read in place: a plain address allocates nothing but its record.
function isNumberHost(address: string, start: number, end: number): boolean {
  const label = address.lastIndexOf(".", end - 1) + 1;
  let at = Math.max(label, start);
  const hex = address.startsWith("0x", at) && at + 2 <= end;
  if (hex) at += 2;
  for (; at < end; at += 1) {
    const c = address.charCodeAt(at);
    if (!((c >= 48 && c <= 57) || (hex && c >= 97 && c <= 102))) return false;
  }
  return hex || end > Math.max(label, start);
}

function isEncodedHost(address: string, start: number, end: number): boolean {
  for (let at = start; ; ) {
    if (at + 4 <= end && address.startsWith("xn--", at)) return true;
    const dot = address.indexOf(".", at);
    if (dot < 0 || dot >= end) return false;
    at = dot + 1;
  }
}

function hasDotSegment(address: string, start: number, end: number): boolean {
  for (let at = address.indexOf("/.", start); at >= 0 && at + 2 <= end; at = address.indexOf("/.", at + 1)) {
    const after = at + 2 < end && address.charCodeAt(at + 2) === 46 ? at + 3 : at + 2;
    if (after === end || address.charCodeAt(after) === 47) return true;
  }
  return false;
}

/** What `linkExtension` gives for the path [start, end) of a plain address (no "?", "#" or backslash in it). */
function plainExtension(address: string, start: number, end: number): string {
  const name = Math.max(start, address.lastIndexOf("/", end - 1) + 1);
  const dot = address.lastIndexOf(".", end - 1);
  return dot <= name || dot === end - 1 ? "" : address.slice(dot + 1, end).toLowerCase();
}

const isLoopbackHost = (address: string, start: number, end: number) =>
  end - start === 9 && (address.startsWith("localhost", start) || address.startsWith("127.0.0.1", start));

function urlTarget(address: string, risk: "executable" | "download" | null, loopback: boolean): LinkTarget {
  if (risk === null && loopback) return { type: "url", url: address, risk: null, local: true };
  return { type: "url", url: address, risk, local: false };
}

export function classifyUrl(address: string): LinkTarget | undefined {
  const start = address.startsWith("https://") ? 8 : address.startsWith("http://") ? 7 : -1;
  const end = start < 0 ? -1 : plainEnd(address, start);
  if (end >= 0) {
    const slash = address.indexOf("/", start);
    const hostEnd = slash >= 0 && slash < end ? slash : end;
    if (!isNumberHost(address, start, hostEnd) && !isEncodedHost(address, start, hostEnd) && !hasDotSegment(address, hostEnd, end)) {
      // An address without a path has the path "/". The first match after the host is in the path if any is.
      RELEASE_DOWNLOAD.lastIndex = hostEnd;
      const release = RELEASE_DOWNLOAD.test(address) && RELEASE_DOWNLOAD.lastIndex <= end;
      const risk = riskOf(plainExtension(address, hostEnd, end)) ?? (release ? "download" : null);
      return urlTarget(address, risk, isLoopbackHost(address, start, hostEnd));
    }
  }
  const url = parseUrl(address);
  if (url === null) return undefined;
  const path = url.pathname;
  RELEASE_DOWNLOAD.lastIndex = 0;
  const risk = riskOf(linkExtension(path)) ?? (RELEASE_DOWNLOAD.test(path) ? "download" : null);
  return urlTarget(address, risk, isLoopback(url));
}

export function classifyLinkText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT) return undefined;
  return isHttpUrl(text) ? classifyUrl(text) : classifyPathText(text);
}

