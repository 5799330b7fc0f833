// What a file path, download or address in an answer points to, and how
// risky it is to open. Classification refuses rather than guesses: none
// means plain text.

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
const WELL_KNOWN = new Set(
  "home users tmp var etc usr opt mnt srv root bin sbin lib lib64 dev proc sys run media volumes applications library system private".split(" "),
);
const LOOPBACK = new Set(["localhost", "127.0.0.1", "[::1]"]);

const CONTROL = /[\u0000-\u001f\u007f]/;

/** The extension of the last component, lower-cased; "" without a dot, or with one first or last. */
export function linkExtension(text: string): string {
  const path = text.split(/[?#]/, 1)[0] ?? "";
  const name = path.split(/[/\\]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot <= 0 || dot === name.length - 1 ? "" : name.slice(dot + 1).toLowerCase();
}

function riskOf(extension: string): "executable" | "download" | null {
  if (EXECUTABLE.has(extension)) return "executable";
  if (DOWNLOAD.has(extension)) return "download";
  return null;
}

export const isHttpUrl = (text: string) => /^https?:\/\/\S+$/i.test(text);

function parseUrl(address: string): URL | null {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

export function isLoopbackUrl(address: string): boolean {
  const url = parseUrl(address);
  return url !== null && LOOPBACK.has(url.hostname) && url.username === "" && url.password === "";
}

export function classifyUrl(address: string): LinkTarget | undefined {
  const url = parseUrl(address);
  if (url === null) return undefined;
  const risk = riskOf(linkExtension(url.pathname)) ?? (/\/releases\/download\//i.test(url.pathname) ? "download" : null);
  if (risk === null && isLoopbackUrl(address)) return { type: "url", url: address, risk: null, local: true };
  return { type: "url", url: address, risk, local: false };
}

function fileTarget(path: string): LinkTarget {
  const extension = linkExtension(path);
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

const hasLetter = (text: string) => /\p{L}/u.test(text);
const looksLikeFileName = (name: string) => hasLetter(name) && /[-_.]/.test(name);

function pathAllowed(text: string, parts: string[], extension: string): boolean {
  const last = parts[parts.length - 1] ?? "";
  const riskyOrPage = riskOf(extension) !== null || PAGE.has(extension);
  if (/^[A-Za-z]:[/\\]/.test(text)) return parts.length >= 2 || extension !== "";
  if (/^~[/\\]/.test(text)) return parts.length >= 2;
  if (/^\.\.?[/\\]/.test(text)) return parts.length >= 1;
  if (text.startsWith("/")) {
    if (extension !== "" && hasLetter(extension)) return true;
    if (parts.length >= 2 && WELL_KNOWN.has((parts[0] ?? "").toLowerCase())) return true;
    return parts.length >= 3 && looksLikeFileName(last);
  }
  if (/[/\\]/.test(text)) return riskyOrPage || (parts.length >= 2 && looksLikeFileName(last));
  return riskyOrPage;
}

export function classifyPathText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT || CONTROL.test(text)) return undefined;
  if (/^file:\/\//i.test(text)) {
    const path = fileUrlPath(text);
    return path === undefined ? undefined : fileTarget(path);
  }
  if (/[\s<>"'`]/.test(text) || text.startsWith("-") || /[/\\]$/.test(text)) return undefined;
  if (text.startsWith("//") || text.startsWith("\\\\") || text.includes("://")) return undefined;
  const parts = text.split(/[/\\]+/).filter((part) => part !== "" && part !== "." && part !== "..");
  if (parts.length === 0) return undefined;
  return pathAllowed(text, parts, linkExtension(text)) ? fileTarget(text) : undefined;
}

export function classifyLinkText(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > LINK_LIMIT) return undefined;
  return isHttpUrl(text) ? classifyUrl(text) : classifyPathText(text);
}

export type LinkPiece = { type: "text"; text: string } | { type: "link"; text: string; target: LinkTarget };

const PATH_CHARS = `[^\\s<>"'\`]*`;
const NAME_EXTENSIONS = [...EXECUTABLE, ...DOWNLOAD, ...PAGE].sort((a, b) => b.length - a.length).join("|");
const CANDIDATE = new RegExp(
  [
    `[a-z]:[/\\\\]${PATH_CHARS}`,
    `(?:~/|\\.\\.?/|/)${PATH_CHARS}`,
    `[\\p{L}\\p{N}_.-]+(?:/[\\p{L}\\p{N}_.-]+)+`,
    `[\\p{L}\\p{N}_.+-]+\\.(?:${NAME_EXTENSIONS})(?![\\p{L}\\p{N}_])`,
  ].join("|"),
  "giu",
);
const TRAILING = /[.,;:!?'")\]]+$/;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
// Longer runs without white space are data (encoded images, minified code), not prose.
const TOKEN_LIMIT = 4096;

/** The match continues an address written in the same word ("https://host/x.sh"). */
function insideUrl(before: string, match: string): boolean {
  const scheme = SCHEME.exec(before);
  return scheme !== null && `${before.slice(scheme[0].length)}${match}`.startsWith("//");
}

function scanToken(token: string, pieces: LinkPiece[], text: (t: string) => void): void {
  let from = 0;
  let done = 0;
  while (from < token.length) {
    CANDIDATE.lastIndex = from;
    const m = CANDIDATE.exec(token);
    if (m === null) break;
    const start = m.index;
    if (insideUrl(token.slice(0, start), m[0])) {
      from = start + 1;
      continue;
    }
    const found = m[0].replace(TRAILING, "");
    const target = found === "" ? undefined : classifyPathText(found);
    if (target === undefined) {
      from = start + 1;
      continue;
    }
    text(token.slice(done, start));
    pieces.push({ type: "link", text: found, target });
    done = from = start + found.length;
  }
  text(token.slice(done));
}

/** Splits a text into plain pieces and the file links found in it. */
export function detectFileLinks(source: string): LinkPiece[] {
  const pieces: LinkPiece[] = [];
  const text = (t: string) => {
    if (t === "") return;
    const last = pieces[pieces.length - 1];
    if (last !== undefined && last.type === "text") pieces[pieces.length - 1] = { type: "text", text: last.text + t };
    else pieces.push({ type: "text", text: t });
  };
  for (const part of source.split(/(\s+)/)) {
    if (part === "" || /^\s/.test(part) || part.length > TOKEN_LIMIT) text(part);
    else scanToken(part, pieces, text);
  }
  return pieces;
}
