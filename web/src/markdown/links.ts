// What a file path, download or address in an answer points to, and how
// risky it is to open. Classification refuses rather than guesses: none
// means plain text. Everything here runs in time linear in the text: agent
// text is outside input.
import { classifyPathText, LINK_LIMIT, linkExtension, riskOf, type LinkTarget } from "./paths";

export { classifyPathText, detectFileLinks, LINK_LIMIT, linkExtension, mayHoldFileLink, type LinkPiece, type LinkRisk, type LinkTarget } from "./paths";

const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);
// Patterns live here rather than in the functions: a literal is a new object each time it runs.
const HTTP_URL = /^https?:\/\/\S+$/i;
const RELEASE_DOWNLOAD = /\/releases\/download\//i;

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
// Hosts that the parser reads as a number (an IPv4 address) or decodes (punycode), and paths
// with "." or ".." segments, which it resolves.
const NUMBER_HOST = /(?:^|\.)(?:\d+|0x[0-9a-f]*)$/;
const ENCODED_HOST = /(?:^|\.)xn--/;
const DOT_SEGMENT = /\/\.\.?(?:\/|$)/;

export function classifyUrl(address: string): LinkTarget | undefined {
  let host: string;
  let path: string;
  let user = false;
  const start = address.startsWith("https://") ? 8 : address.startsWith("http://") ? 7 : -1;
  const end = start < 0 ? -1 : plainEnd(address, start);
  const slash = end < 0 ? -1 : address.indexOf("/", start);
  const hostEnd = slash >= 0 && slash < end ? slash : end;
  const plainHost = end < 0 ? "" : address.slice(start, hostEnd);
  const plainPath = hostEnd < end ? address.slice(hostEnd, end) : "/";
  if (end >= 0 && !NUMBER_HOST.test(plainHost) && !ENCODED_HOST.test(plainHost) && !DOT_SEGMENT.test(plainPath)) {
    host = plainHost;
    path = plainPath;
  } else {
    const url = parseUrl(address);
    if (url === null) return undefined;
    host = url.hostname;
    path = url.pathname;
    user = url.username !== "" || url.password !== "";
  }
  const risk = riskOf(linkExtension(path)) ?? (RELEASE_DOWNLOAD.test(path) ? "download" : null);
  if (risk === null && !user && LOOPBACK.has(host)) return { type: "url", url: address, risk: null, local: true };
  return { type: "url", url: address, risk, local: false };
}

export function classifyLinkText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT) return undefined;
  return isHttpUrl(text) ? classifyUrl(text) : classifyPathText(text);
}

