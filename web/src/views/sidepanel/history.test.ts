import { describe, expect, it } from "vitest";
import { emptyBrowserHistory, pushBrowserEntry, refreshBrowserEntry, stepBrowserHistory, stepTarget, type BrowserHistory } from "./history";

const entry = (n: number, extra: object = {}) => ({ url: `https://e${n}.example/`, label: `e${n}`, ...extra });
const visit = (...ns: number[]) => ns.reduce<BrowserHistory>((h, n) => pushBrowserEntry(h, entry(n)), emptyBrowserHistory);

describe("browser history", () => {
  it("replaces the current entry when the same address opens again", () => {
    const h = pushBrowserEntry(visit(1, 2), { url: "https://e2.example/", label: "again" });
    expect(h.entries.map((e) => e.label)).toEqual(["e1", "again"]);
    expect(h.index).toBe(1);
  });

  it("drops the later entries when a new address opens after going back", () => {
    let h = visit(1, 2, 3);
    h = stepBrowserHistory(stepBrowserHistory(h, -1), -1);
    expect(h.index).toBe(0);
    h = pushBrowserEntry(h, entry(4));
    expect(h.entries.map((e) => e.label)).toEqual(["e1", "e4"]);
    expect(h.index).toBe(1);
  });

  it("replacing the current entry after going back also drops the later ones", () => {
    const back = stepBrowserHistory(visit(1, 2, 3), -1);
    const h = pushBrowserEntry(back, { url: "https://e2.example/", label: "fresh" });
    expect(h.entries.map((e) => e.label)).toEqual(["e1", "fresh"]);
  });

  it("keeps the last 50 entries", () => {
    const h = visit(...Array.from({ length: 51 }, (_, i) => i + 1));
    expect(h.entries).toHaveLength(50);
    expect(h.entries[0]?.label).toBe("e2");
    expect(h.index).toBe(49);
  });

  it("moves back and forward within the list only, never changing the input", () => {
    const h = Object.freeze(visit(1, 2));
    expect(stepBrowserHistory(h, 1)).toBe(h);
    expect(stepBrowserHistory(emptyBrowserHistory, -1)).toBe(emptyBrowserHistory);
    expect(stepTarget(h, -1)?.label).toBe("e1");
    expect(stepTarget(h, 1)).toBeNull();
    const back = stepBrowserHistory(h, -1);
    expect(back).toEqual({ entries: h.entries, index: 0 });
    expect(h.index).toBe(1);
  });

  it("serves a project page again under its new address when stepping to it", () => {
    const h = pushBrowserEntry(pushBrowserEntry(emptyBrowserHistory, entry(1, { file: "/p/a.html" })), entry(2));
    const back = stepBrowserHistory(h, -1, "http://127.0.0.1:5000/a.html");
    expect(back.index).toBe(0);
    expect(back.entries[0]).toEqual({ url: "http://127.0.0.1:5000/a.html", label: "e1", file: "/p/a.html" });
    expect(h.entries[0]?.url).toBe("https://e1.example/");
  });

  it("gives a fresh address to the entry it was asked for, wherever the history has moved since", () => {
    const pages = [1, 2, 3].map((n) => entry(n, { file: `/p/${n}.html` }));
    let h = pages.reduce<BrowserHistory>((acc, e) => pushBrowserEntry(acc, e), emptyBrowserHistory);
    // Two quick steps back; the answers come in the other order.
    const first = stepTarget(h, -1)!;
    h = stepBrowserHistory(h, -1);
    const second = stepTarget(h, -1)!;
    h = stepBrowserHistory(h, -1);
    h = refreshBrowserEntry(h, second, "http://127.0.0.1:7/1.html");
    h = refreshBrowserEntry(h, first, "http://127.0.0.1:7/2.html");
    expect(h.index).toBe(0);
    expect(h.entries.map((e) => e.url)).toEqual(["http://127.0.0.1:7/1.html", "http://127.0.0.1:7/2.html", "https://e3.example/"]);
    // An entry that a new address dropped takes no answer.
    const dropped = h.entries[1]!;
    const pushed = pushBrowserEntry(h, entry(4));
    expect(refreshBrowserEntry(pushed, dropped, "http://127.0.0.1:8/2.html")).toBe(pushed);
  });
});
