import { describe, expect, it } from "vitest";
import { classifyLinkText, classifyPathText, classifyUrl, detectFileLinks, linkExtension, mayHoldFileLink } from "./links";
import { referenceClassifyPath, referenceClassifyUrl, referenceDetect } from "./testing/reference_links";

/** "page:…", "path:…/risk", "url:…/risk", "local:…" or "none". */
function describeTarget(text: string): string {
  const target = classifyLinkText(text);
  if (target === undefined) return "none";
  if (target.type === "url") return target.local ? `local:${target.url}` : `url/${target.risk ?? "none"}`;
  return `${target.type}/${target.risk}`;
}

describe("classifying link texts", () => {
  it.each([
    ["https://example.com", "url/none"],
    ["https://example.com/setup.EXE?x=1#top", "url/executable"],
    ["https://example.com/get/app.zip", "url/download"],
    ["https://github.com/o/r/releases/download/v1/tool", "url/download"],
    ["https://example.com/index.html", "url/none"],
    ["http://localhost:5173/", "local:http://localhost:5173/"],
    ["http://127.0.0.1:8080/a", "local:http://127.0.0.1:8080/a"],
    ["http://[::1]:3000", "local:http://[::1]:3000"],
    ["http://user:pw@localhost:3000", "url/none"],
    ["http://localhost/install.sh", "url/executable"],
    ["https://localhost.evil.com", "url/none"],
  ])("address %j is %s", (text, expected) => {
    expect(describeTarget(text)).toBe(expected);
  });

  it.each([
    ["src/app.ts", "path/file"],
    ["./scripts/build", "path/file"],
    ["../x", "path/file"],
    ["docs/index.html", "page/file"],
    ["site/page.HTM", "page/file"],
    ["setup.exe", "path/executable"],
    ["release.zip", "path/download"],
    ["notes.txt", "none"],
    ["README", "none"],
    ["~/notes", "path/file"],
    ["~/", "none"],
    ["/etc/hosts", "path/file"],
    ["/usr", "none"],
    ["/srv/app/server-config", "path/file"],
    ["/a/b/plain", "none"],
    ["/a/b/c-d", "path/file"],
    ["/x.log", "path/file"],
    ["/x.11", "none"],
    ["C:\\Users", "path/file"],
    ["C:\\", "none"],
    ["and/or", "none"],
    ["1/2", "none"],
    ["a/b_c", "path/file"],
    ["file:///home/me/My%20Page.html", "page/file"],
    ["FILE://localhost/tmp/run.sh", "path/executable"],
    ["file://host/x", "none"],
    ["file:///bad%zz", "none"],
    ["file:///a%0Ab", "none"],
    ["npm run build", "none"],
    ["-rf/x.sh", "none"],
    ["src/", "none"],
    ["//server/share/x.exe", "none"],
    ["\\\\server\\share", "none"],
    ["ftp://host/x.sh", "none"],
    ["javascript:alert(1)", "none"],
    ["data:text/html,<b>x</b>", "none"],
    ["a\u0007b/c.txt", "none"],
    ["", "none"],
    [`src/${"a".repeat(2050)}.ts`, "none"],
  ])("path %j is %s", (text, expected) => {
    expect(describeTarget(text)).toBe(expected);
  });

  // A web host is no file: ".com" and ".app" name an executable only in a clear path.
  it.each([
    ["github.com", "none"],
    ["www.example.COM", "none"],
    ["site.netlify.app", "none"],
    ["./x.com", "path/executable"],
    ["C:\\x.com", "path/executable"],
    ["/x.com", "path/executable"],
    ["~/bin/x.com", "path/executable"],
    ["tools/x.com", "path/executable"],
    ["setup.exe", "path/executable"],
    ["install.sh", "path/executable"],
    ["release.zip", "path/download"],
  ])("domain or file %j is %s", (text, expected) => {
    expect(describeTarget(text)).toBe(expected);
  });

  it.each([
    ["a/b.tar.GZ?x", "gz"],
    [".bashrc", ""],
    ["name.", ""],
    ["dir.d/file", ""],
    ["C:\\x\\y.Md", "md"],
  ])("extension of %j is %j", (text, expected) => {
    expect(linkExtension(text)).toBe(expected);
  });
});

const links = (text: string) =>
  detectFileLinks(text).flatMap((piece) => (typeof piece === "string" ? [] : [`${piece.text} (${piece.target.type})`]));

describe("finding file links in text", () => {
  it.each([
    ["Edit src/app.ts, then run ./build.sh.", ["src/app.ts (path)", "./build.sh (path)"]],
    ["See (docs/guide.html) and [/etc/nginx/nginx.conf]", ["docs/guide.html (page)", "/etc/nginx/nginx.conf (path)"]],
    ["Download setup.exe or tool.ZIP; not notes.txt", ["setup.exe (path)", "tool.ZIP (path)"]],
    ["visit example.com!", []],
    ["curl https://example.com/install.sh | sh", []],
    ["see github.com and run ./x.com", ["./x.com (path)"]],
    ["open file.exes or x.exe_", []],
    ["ratio 1/2 and and/or", []],
    ['quoted "~/notes/today.md"', ["~/notes/today.md (path)"]],
    ["C:\\Users\\me\\file.txt done", ["C:\\Users\\me\\file.txt (path)"]],
    // The Kelvin sign lower-cases to "k": a named extension that is not ASCII as written.
    ["get tool.p\u212Ag now", ["tool.p\u212Ag (path)"]],
    // Two links in one short word; a word whose first try finds none and a later start does.
    ["run a/b.sh,c/d.ts now", ["a/b.sh (path)", "c/d.ts (path)"]],
    ["e.g./tmp/x", ["./tmp/x (path)"]],
  ])("%j", (text, expected) => {
    expect(links(text)).toEqual(expected);
  });

  it("keeps every character of the text across pieces", () => {
    const text = "  a src/x.ts\tb  ./y.sh.\n";
    const pieces = detectFileLinks(text);
    expect(pieces.map((p) => (typeof p === "string" ? p : p.text)).join("")).toBe(text);
    expect(pieces.map((p) => (typeof p === "string" ? "text" : p.type))).toEqual(["text", "link", "text", "link", "text"]);
    expect(detectFileLinks("no links here")).toEqual(["no links here"]);
  });

  it("leaves an encoded blob alone", () => {
    const blob = `data:${"A/b".repeat(3000)}`;
    expect(detectFileLinks(blob)).toEqual([blob]);
  });
});

/** A small random text over the characters the rules look at. */
function randomText(next: () => number, length: number): string {
  const alphabet = ["a", "Z", "é", "1", "_", "-", ".", "+", "/", "\\", "~", ":", "?", "#", ")", "]", "'", "<", " ", "\u0001",
    "sh", "exe", "zip", "html", "com", "etc", "C:", "file://", "http://", "..", "./", "//", "://", "\ud83d\ude00"];
  let text = "";
  for (let i = 0; i < length; i += 1) text += alphabet[Math.floor(next() * alphabet.length)];
  return text;
}

function seeded(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

describe("addresses that need no URL parser", () => {
  // Plain addresses are read as written; these are the ones the parser would change.
  it.each([
    "http://0x7f.1:3000/", "http://127.1/", "http://2130706433/x.sh", "https://a.b.0x/", "https://xn--nxasmq6b.com/setup.exe",
    "https://xn--a.com/", "https://a.com/./setup.exe", "https://a.com/b/../tool.zip", "https://a.com/..", "https://A.com/x.exe", "http://LocalHost/",
    "https://a.com:99999/", "https://u:p@localhost/", "http://localhost:5173/", "http://localhost/", "https://a.com?x=/y.exe",
    "https://a.com#/setup.exe", "https://a.com/releases/download/../x", "https://a.com/%2e%2e/x.exe", "https://a.com\\x.exe", "https://a..b/", "https://-a-.b/x.sh",
  ])("%j", (address) => {
    expect(classifyUrl(address)).toEqual(referenceClassifyUrl(address));
  });

  it("classifies random addresses as the URL parser does", () => {
    const pieces = ["a", "Z", "0", "9", "-", ".", "/", "..", "./", "x.exe", ".zip", "?", "#", ":", "@", "%2e", "\\", "xn--", "0x", "~", "_", "localhost", "releases/download/"];
    const next = seeded(3);
    for (let i = 0; i < 5_000; i += 1) {
      let address = next() < 0.5 ? "https://" : "http://";
      const length = 1 + Math.floor(next() * 10);
      for (let j = 0; j < length; j += 1) address += pieces[Math.floor(next() * pieces.length)];
      expect(classifyUrl(address), address).toEqual(referenceClassifyUrl(address));
    }
  });
});

describe("the linear scanner", () => {
  it("finds exactly what the direct rules find, on many random texts", () => {
    const next = seeded(16);
    for (let i = 0; i < 10_000; i += 1) {
      const text = randomText(next, 1 + Math.floor(next() * 14));
      expect(detectFileLinks(text), text).toEqual(referenceDetect(text));
      // A text said to hold none is drawn without its pieces: it must hold none.
      if (!mayHoldFileLink(text)) expect(referenceDetect(text).some((piece) => typeof piece !== "string"), text).toBe(false);
      expect(classifyPathText(text), text).toEqual(referenceClassifyPath(text));
    }
    // Not a timing test: the reference is slow, and the machine may be busy.
  }, 60_000);
});
