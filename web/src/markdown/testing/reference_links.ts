// The file-link rules written the direct way, with regular expressions that
// re-read the rest of a word for every start. Quadratic, so only for tests: the
// linear scanner must find exactly what this finds.
import type { LinkPiece, LinkTarget } from "../links";

const EXECUTABLE = new Set(
  "appimage deb rpm exe msi msix msixbundle dmg pkg apk ipa run bin sh bash zsh fish bat cmd ps1 psm1 vbs vbe scr com cpl jar app command desktop dll so dylib elf".split(" "),
);
const DOWNLOAD = new Set(
  "zip tar gz tgz bz2 xz 7z rar iso img pdf doc docx xls xlsx ppt pptx csv mp3 mp4 mov avi mkv wav flac wasm vsix nupkg whl gem crx xpi".split(" "),
);
const PAGE = new Set(["html", "htm"]);
const WEB_ENDINGS = new Set(["com", "app"]);
const WELL_KNOWN = new Set(
  "home users tmp var etc usr opt mnt srv root bin sbin lib lib64 dev proc sys run media volumes applications library system private".split(" "),
);
const CONTROL = /[\u0000-\u001f\u007f]/;

function extensionOf(text: string): string {
  const path = text.split(/[?#]/, 1)[0] ?? "";
  const name = path.split(/[/\\]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot <= 0 || dot === name.length - 1 ? "" : name.slice(dot + 1).toLowerCase();
}

const riskOf = (e: string) => (EXECUTABLE.has(e) ? "executable" : DOWNLOAD.has(e) ? "download" : null);
const hasLetter = (text: string) => /\p{L}/u.test(text);

function target(path: string): LinkTarget {
  const extension = extensionOf(path);
  if (PAGE.has(extension)) return { type: "page", path, risk: "file", local: false };
  return { type: "path", path, risk: riskOf(extension) ?? "file", local: false };
}

export function referenceClassifyPath(raw: string): LinkTarget | undefined {
  const text = raw.trim();
  if (text === "" || text.length > 2048 || CONTROL.test(text)) return undefined;
  if (/^file:\/\//i.test(text)) {
    const m = /^file:\/\/(?:localhost)?/i.exec(text) as RegExpExecArray;
    let path: string;
    try {
      path = decodeURIComponent(text.slice(m[0].length));
    } catch {
      return undefined;
    }
    return path.startsWith("/") && !CONTROL.test(path) && path.length <= 2048 ? target(path) : undefined;
  }
  if (/[\s<>"'`]/.test(text) || text.startsWith("-") || /[/\\]$/.test(text)) return undefined;
  if (text.startsWith("//") || text.startsWith("\\\\") || text.includes("://")) return undefined;
  const parts = text.split(/[/\\]+/).filter((part) => part !== "" && part !== "." && part !== "..");
  if (parts.length === 0) return undefined;
  const extension = extensionOf(text);
  const last = parts[parts.length - 1] ?? "";
  const fileName = hasLetter(last) && /[-_.]/.test(last);
  const risky = riskOf(extension) !== null || PAGE.has(extension);
  const slashed = /[/\\]/.test(text);
  if (!slashed && WEB_ENDINGS.has(extension)) return undefined;
  let allowed: boolean;
  if (/^[A-Za-z]:[/\\]/.test(text)) allowed = parts.length >= 2 || extension !== "";
  else if (/^~[/\\]/.test(text)) allowed = parts.length >= 2;
  else if (/^\.\.?[/\\]/.test(text)) allowed = parts.length >= 1;
  else if (text.startsWith("/")) {
    allowed =
      (extension !== "" && hasLetter(extension)) ||
      (parts.length >= 2 && WELL_KNOWN.has((parts[0] ?? "").toLowerCase())) ||
      (parts.length >= 3 && fileName);
  } else if (slashed) allowed = risky || (parts.length >= 2 && fileName);
  else allowed = risky;
  return allowed ? target(text) : undefined;
}

const PATH_CHARS = `[^\\s<>"'\`]*`;
const NAMES = [...EXECUTABLE, ...DOWNLOAD, ...PAGE].sort((a, b) => b.length - a.length).join("|");
const CANDIDATE = new RegExp(
  [
    `[a-z]:[/\\\\]${PATH_CHARS}`,
    `(?:~/|\\.\\.?/|/)${PATH_CHARS}`,
    `[\\p{L}\\p{N}_.-]+(?:/[\\p{L}\\p{N}_.-]+)+`,
    `[\\p{L}\\p{N}_.+-]+\\.(?:${NAMES})(?![\\p{L}\\p{N}_])`,
  ].join("|"),
  "giu",
);

export function referenceDetect(source: string): LinkPiece[] {
  const pieces: LinkPiece[] = [];
  const text = (t: string) => {
    if (t === "") return;
    const last = pieces[pieces.length - 1];
    if (typeof last === "string") pieces[pieces.length - 1] = last + t;
    else pieces.push(t);
  };
  for (const word of source.split(/(\s+)/)) {
    if (word === "" || /^\s/.test(word) || word.length > 4096) {
      text(word);
      continue;
    }
    let from = 0;
    let done = 0;
    while (from < word.length) {
      CANDIDATE.lastIndex = from;
      const m = CANDIDATE.exec(word);
      if (m === null) break;
      const start = m.index;
      const before = word.slice(0, start);
      const scheme = /^[a-z][a-z0-9+.-]*:/i.exec(before);
      if (scheme !== null && `${before.slice(scheme[0].length)}${m[0]}`.startsWith("//")) {
        from = start + 1;
        continue;
      }
      const found = m[0].replace(/[.,;:!?'")\]]+$/, "");
      const hit = found === "" ? undefined : referenceClassifyPath(found);
      if (hit === undefined) {
        from = start + 1;
        continue;
      }
      text(word.slice(done, start));
      pieces.push({ type: "link", text: found, target: hit });
      done = from = start + found.length;
    }
    text(word.slice(done));
  }
  return pieces;
}

/** Addresses classified through the URL parser every time. */
export function referenceClassifyUrl(address: string): LinkTarget | undefined {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return undefined;
  }
  const risk = riskOf(extensionOf(url.pathname)) ?? (/\/releases\/download\//i.test(url.pathname) ? "download" : null);
  const loopback = ["localhost", "127.0.0.1", "[::1]"].includes(url.hostname) && url.username === "" && url.password === "";
  return risk === null && loopback ? { type: "url", url: address, risk: null, local: true } : { type: "url", url: address, risk, local: false };
}
