import { describe, expect, it } from "vitest";
import { canGoBack, canGoForward, INITIAL_NAV, NAV_HISTORY_LIMIT, pushNav, stepNav, type NavHistory } from "./navigation";

const sections = (h: NavHistory) => h.entries.map((e) => e.section + (e.sessionPath ? `:${e.sessionPath}` : ""));

describe("navigation history", () => {
  it("opening the same entry twice in a row adds it once", () => {
    const once = pushNav(INITIAL_NAV, { section: "memory" });
    const twice = pushNav(once, { section: "memory" });
    expect(twice).toBe(once);
    expect(sections(twice)).toEqual(["chat", "memory"]);
    expect(sections(pushNav(twice, { section: "chat", sessionPath: "/a" }))).toEqual(["chat", "memory", "chat:/a"]);
  });

  it("never holds more than the limit and keeps the newest", () => {
    let h = INITIAL_NAV;
    for (let i = 0; i < 45; i += 1) h = pushNav(h, { section: "chat", sessionPath: `/s${i}` });
    expect(h.entries).toHaveLength(NAV_HISTORY_LIMIT);
    expect(h.index).toBe(NAV_HISTORY_LIMIT - 1);
    expect(h.entries.at(-1)?.sessionPath).toBe("/s44");
  });

  it("going back and opening a new section drops the entries ahead", () => {
    let h = pushNav(pushNav(INITIAL_NAV, { section: "memory" }), { section: "sites" });
    const back = stepNav(h, -1)!;
    expect(back.entry).toEqual({ section: "memory" });
    expect(canGoForward(back.history)).toBe(true);
    h = pushNav(back.history, { section: "automations" });
    expect(sections(h)).toEqual(["chat", "memory", "automations"]);
    expect(canGoForward(h)).toBe(false);
  });

  it("going back to the entry that is next in line keeps the entries ahead", () => {
    const h = pushNav(pushNav(INITIAL_NAV, { section: "memory" }), { section: "sites" });
    const back = stepNav(stepNav(h, -1)!.history, -1)!.history;
    expect(pushNav(back, { section: "chat" }).entries).toHaveLength(1);
  });

  it("cannot step past either end", () => {
    expect(canGoBack(INITIAL_NAV)).toBe(false);
    expect(stepNav(INITIAL_NAV, -1)).toBeNull();
    expect(stepNav(INITIAL_NAV, 1)).toBeNull();
  });
});
