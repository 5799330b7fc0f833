import { describe, expect, it } from "vitest";
import { classifyAddress, refusalKey, safeFrameUrl, type AddressKind } from "./address";

const ORIGIN = "http://app.example:9000";

describe("classifyAddress", () => {
  const cases: [string, AddressKind][] = [
    ["localhost:3000", { kind: "url", url: "http://localhost:3000/" }],
    ["  127.0.0.1:8080/docs?x=1 ", { kind: "url", url: "http://127.0.0.1:8080/docs?x=1" }],
    ["[::1]:5173", { kind: "url", url: "http://[::1]:5173/" }],
    ["LOCALHOST", { kind: "url", url: "http://localhost/" }],
    ["example.com/docs", { kind: "url", url: "https://example.com/docs" }],
    ["my-site.example.org:8443#top", { kind: "url", url: "https://my-site.example.org:8443/#top" }],
    ["HTTPS://Example.com/Path", { kind: "url", url: "https://example.com/Path" }],
    ["docs/index.html", { kind: "file", path: "docs/index.html" }],
    ["index.HTM?tab=2#x", { kind: "file", path: "index.HTM" }],
    ["./site/page.html", { kind: "file", path: "./site/page.html" }],
    ["C:\\work\\site\\index.html", { kind: "file", path: "C:\\work\\site\\index.html" }],
    ["example.com/index.html", { kind: "url", url: "https://example.com/index.html" }],
    ["", { kind: "refused", reason: "empty" }],
    ["   ", { kind: "refused", reason: "empty" }],
    ["localhost:1420", { kind: "refused", reason: "app" }],
    ["http://127.0.0.1:1420/index.html", { kind: "refused", reason: "app" }],
    ["https://[::1]:1420", { kind: "refused", reason: "app" }],
    ["http://zandrel.localhost/", { kind: "refused", reason: "app" }],
    ["http://IPC.localhost/cmd", { kind: "refused", reason: "app" }],
    ["http://x.zandrel.localhost/", { kind: "refused", reason: "app" }],
    ["http://asset.localhost/a.png", { kind: "refused", reason: "app" }],
    ["http://app.example:9000/other", { kind: "refused", reason: "app" }],
    ["ftp://example.com/file", { kind: "refused", reason: "scheme" }],
    ["javascript:alert(1)", { kind: "refused", reason: "scheme" }],
    ["file:///etc/passwd", { kind: "refused", reason: "scheme" }],
    ["http://user:secret@example.com/", { kind: "refused", reason: "credentials" }],
    ["https://user@example.com/", { kind: "refused", reason: "credentials" }],
    ["C:\\notes\\readme.txt", { kind: "refused", reason: "unknown" }],
    ["just words", { kind: "refused", reason: "unknown" }],
    ["-bad-.com", { kind: "refused", reason: "unknown" }],
    ["http://exa mple.com", { kind: "refused", reason: "invalid" }],
    // the host-path test reads only the part before the query or fragment
    ["index.html#/about", { kind: "file", path: "index.html" }],
    ["docs/page.html?next=a.b/c", { kind: "file", path: "docs/page.html" }],
    ["example.com/index.html#/about", { kind: "url", url: "https://example.com/index.html#/about" }],
    ["file:///home/u/site/index.html", { kind: "refused", reason: "scheme" }],
    ["C:index.html", { kind: "file", path: "C:index.html" }],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(classifyAddress(text, ORIGIN)).toEqual(expected);
  });

  it.each([
    ["zandrel://localhost/index.html", "app"],
    ["ZANDREL://localhost/", "app"],
    ["zandrel:index.html", "app"],
    ["ftp://localhost/index.html", "scheme"],
  ])("under the app's own scheme, %s is refused as %s, never taken for a project file", (text, reason) => {
    expect(classifyAddress(text, "zandrel://localhost")).toEqual({ kind: "refused", reason });
  });

  it("refuses an address longer than 2,048 characters as invalid, and takes one of exactly 2,048", () => {
    const base = "https://example.com/";
    expect(classifyAddress(base + "a".repeat(2049 - base.length), ORIGIN)).toEqual({ kind: "refused", reason: "invalid" });
    expect(classifyAddress(base + "a".repeat(2048 - base.length), ORIGIN).kind).toBe("url");
  });
});

describe("safeFrameUrl", () => {
  it.each([
    ["http://127.0.0.1:41234/index.html", "http://127.0.0.1:41234/index.html"],
    ["https://example.com", "https://example.com/"],
    ["http://localhost:1420/", null],
    ["zandrel://localhost/index.html", null],
    ["about:blank", null],
    ["http://a:b@example.com/", null],
    ["http://app.example:9000/", null],
    ["not a url", null],
    [`https://example.com/${"a".repeat(2048)}`, null],
  ])("%s", (text, expected) => {
    expect(safeFrameUrl(text, ORIGIN)).toBe(expected);
  });
});

it("maps refusals to their messages", () => {
  expect(["app", "scheme", "credentials", "invalid", "unknown", "empty"].map((r) => refusalKey(r as never))).toEqual([
    "browser.refusedApp",
    "browser.refusedScheme",
    "browser.refusedOther",
    "browser.refusedOther",
    "browser.refusedOther",
    "browser.refusedOther",
  ]);
});
