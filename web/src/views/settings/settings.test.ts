import { describe, expect, it } from "vitest";
import { translate } from "../../i18n";
import { billingUrl, filterNav, filterShortcuts, NAVIGATION_SHORTCUTS, planLine, providerErrorText, SETTINGS_NAV, thinkingLabel } from "./settings";

const t = (key: string) => translate("en", key);

describe("billingUrl", () => {
  it.each([
    ["https://zandrel.example/", "tr", "https://zandrel.example/tr/dashboard/billing"],
    ["https://zandrel.example", "en", "https://zandrel.example/dashboard/billing"],
    ["https://zandrel.example/", "pt-BR", "https://zandrel.example/pt-BR/dashboard/billing"],
  ])("%s in %s", (web, language, expected) => {
    expect(billingUrl(web, language)).toBe(expected);
  });
});

describe("filterNav", () => {
  const shown = (search: string) => filterNav(SETTINGS_NAV, search, t).map((g) => [g.title, g.pages.map((p) => p.id)]);
  it.each([
    ["", 4],
    ["  MEM ", 1],
    ["zzz", 0],
  ])("search %j leaves %i groups", (search, groups) => {
    expect(shown(search)).toHaveLength(groups);
  });
  it("mem leaves only Memory under Management", () => {
    expect(shown("mem")).toEqual([["settings.group.management", ["memory"]]]);
  });
});

describe("filterShortcuts", () => {
  const names = (search: string) => filterShortcuts(NAVIGATION_SHORTCUTS, search, t).map((s) => s.name);
  it("shift leaves only the plan row; ctrl all but it", () => {
    expect(names("shift")).toEqual(["plus.plan"]);
    expect(names(" CTRL ")).toEqual(["settings.title", "sidebar.search", "sidebar.back", "sidebar.forward"]);
  });
  it("matches names and descriptions", () => {
    expect(names("read-only")).toEqual(["plus.plan"]);
  });
});

describe("planLine", () => {
  it.each([
    [{}, "settings.freePlan"],
    [{ plan: { label: "" } }, "settings.freePlan"],
    [{ plan: { label: "Pro", cancels_at_period_end: true, period_end: "2026-03-01" } }, "settings.planEnds"],
    [{ plan: { label: "Pro" } }, "settings.planRenews"],
  ])("%j gives %s", (usage, key) => {
    expect(planLine(usage, "en").key).toBe(key);
  });
  it("gives no date without a period end", () => {
    expect(planLine({ plan: { label: "Pro" } }, "en").values).toEqual({ plan: "Pro", date: "" });
  });
});

describe("texts", () => {
  it.each([
    ["bad_input", "That request was not understood."],
    ["unavailable", "Own keys could not be read."],
    ["quota", "quota"],
  ])("provider error %s", (code, text) => {
    expect(providerErrorText(code, t)).toBe(text);
  });
  it.each([
    ["xhigh", "Extra high"],
    ["max", "Max"],
    ["turbo", "turbo"],
  ])("thinking level %s", (level, text) => {
    expect(thinkingLabel(level, t)).toBe(text);
  });
});
