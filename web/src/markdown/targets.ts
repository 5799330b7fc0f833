// Link targets, and what an extension or a path's first folder says about the
// risk of opening one.

export type LinkRisk = "executable" | "download" | "file";

export type LinkTarget =
  | { type: "url"; url: string; risk: "executable" | "download" | null; local: boolean }
  | { type: "page" | "path"; path: string; risk: LinkRisk; local: false };

export const LINK_LIMIT = 2048;

export const EXECUTABLE = new Set(
  "appimage deb rpm exe msi msix msixbundle dmg pkg apk ipa run bin sh bash zsh fish bat cmd ps1 psm1 vbs vbe scr com cpl jar app command desktop dll so dylib elf".split(" "),
);
export const DOWNLOAD = new Set(
  "zip tar gz tgz bz2 xz 7z rar iso img pdf doc docx xls xlsx ppt pptx csv mp3 mp4 mov avi mkv wav flac wasm vsix nupkg whl gem crx xpi".split(" "),
);
export const PAGE = new Set(["html", "htm"]);
export const NAMED_EXTENSIONS = new Set([...EXECUTABLE, ...DOWNLOAD, ...PAGE]);
export const LONGEST_EXTENSION = Math.max(...[...NAMED_EXTENSIONS].map((e) => e.length));
// Risky extensions that are far more often the last label of a web host ("github.com",
// "site.netlify.app"): without a path separator such a name is no file.
export const WEB_ENDINGS = new Set(["com", "app"]);
export const WELL_KNOWN = new Set(
  "home users tmp var etc usr opt mnt srv root bin sbin lib lib64 dev proc sys run media volumes applications library system private".split(" "),
);
export const LONGEST_WELL_KNOWN = Math.max(...[...WELL_KNOWN].map((e) => e.length));
export const SHORTEST_WELL_KNOWN = Math.min(...[...WELL_KNOWN].map((e) => e.length));

export const CONTROL = /[\u0000-\u001f\u007f]/;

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

export function fileTarget(path: string, extension = linkExtension(path)): LinkTarget {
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

/** A "file://" address (with an optional "localhost"): the page or file it names, or none. */
export function fileUrlTarget(text: string): LinkTarget | undefined {
  const path = fileUrlPath(text);
  return path === undefined ? undefined : fileTarget(path);
}
