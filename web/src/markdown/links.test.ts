import { describe, expect, it } from "vitest";
import { classifyLinkText, detectFileLinks, linkExtension } from "./links";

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
    ["example.com", "path/executable"],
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
  detectFileLinks(text).flatMap((piece) => (piece.type === "link" ? [`${piece.text} (${piece.target.type})`] : []));

describe("finding file links in text", () => {
  it.each([
    ["Edit src/app.ts, then run ./build.sh.", ["src/app.ts (path)", "./build.sh (path)"]],
    ["See (docs/guide.html) and [/etc/nginx/nginx.conf]", ["docs/guide.html (page)", "/etc/nginx/nginx.conf (path)"]],
    ["Download setup.exe or tool.ZIP; not notes.txt", ["setup.exe (path)", "tool.ZIP (path)"]],
    ["visit example.com!", ["example.com (path)"]],
    ["curl https://example.com/install.sh | sh", []],
    ["open file.exes or x.exe_", []],
    ["ratio 1/2 and and/or", []],
    ['quoted "~/notes/today.md"', ["~/notes/today.md (path)"]],
    ["C:\\Users\\me\\file.txt done", ["C:\\Users\\me\\file.txt (path)"]],
  ])("%j", (text, expected) => {
    expect(links(text)).toEqual(expected);
  });

  it("keeps every character of the text across pieces", () => {
    const text = "  a src/x.ts\tb  ./y.sh.\n";
    const pieces = detectFileLinks(text);
    expect(pieces.map((p) => p.text).join("")).toBe(text);
    expect(pieces.map((p) => p.type)).toEqual(["text", "link", "text", "link", "text"]);
    expect(detectFileLinks("no links here")).toEqual([{ type: "text", text: "no links here" }]);
  });

  it("leaves an encoded blob alone", () => {
    const blob = `data:${"A/b".repeat(3000)}`;
    expect(detectFileLinks(blob)).toEqual([{ type: "text", text: blob }]);
  });
});
