import { describe, expect, it } from "vitest";
import { STORAGE_KEYS, readStored, writeStored, type KeyValueStore } from "./storage";
import { DEFAULT_UI_PREFS, readMode, readTheme, readUiPrefs } from "./prefs";
import {
  BUILTIN_AUTOMATIONS,
  BUILTIN_SITES,
  readArchivedSessions,
  readAutomations,
  readKnowledgeNotes,
  readSites,
  readSlashRecent,
  rememberSlashEntry,
} from "./lists";

function memory(entries: Record<string, string> = {}): KeyValueStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

const throwing: KeyValueStore = {
  getItem: () => {
    throw new Error("SecurityError");
  },
  setItem: () => {
    throw new Error("QuotaExceededError");
  },
  removeItem: () => {
    throw new Error("SecurityError");
  },
};

describe("readStored", () => {
  it.each([
    { name: "absent", store: memory(), fallback: [1], expected: [1] },
    { name: "empty text", store: memory({ k: "" }), fallback: [1], expected: [1] },
    { name: "not JSON", store: memory({ k: "{oops" }), fallback: [1], expected: [1] },
    { name: "object for an array", store: memory({ k: '{"a":1}' }), fallback: [1], expected: [1] },
    { name: "array for an object", store: memory({ k: "[1]" }), fallback: { a: 0 }, expected: { a: 0 } },
    { name: "null for an array", store: memory({ k: "null" }), fallback: [1], expected: [1] },
    { name: "throwing storage", store: throwing, fallback: [1], expected: [1] },
    { name: "no storage", store: null, fallback: [1], expected: [1] },
    { name: "a stored array", store: memory({ k: "[2,3]" }), fallback: [1], expected: [2, 3] },
  ])("$name", ({ store, fallback, expected }) => {
    expect(readStored("k", fallback, store)).toEqual(expected);
  });

  it("writes JSON and drops writes that storage refuses", () => {
    const store = memory();
    writeStored("k", { a: [1, "x"] }, store);
    expect(store.data.get("k")).toBe('{"a":[1,"x"]}');
    expect(() => writeStored("k", 1, throwing)).not.toThrow();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => writeStored("k", cyclic, store)).not.toThrow();
    expect(store.data.get("k")).toBe('{"a":[1,"x"]}');
  });
});

describe("theme and mode", () => {
  it.each([
    [undefined, "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "light"],
    ['"dark"', "light"],
  ])("stored theme %s reads as %s", (stored, expected) => {
    expect(readTheme(memory(stored === undefined ? {} : { [STORAGE_KEYS.theme]: stored }))).toBe(expected);
  });

  it.each([
    [undefined, "coding"],
    ["cowork", "cowork"],
    ["Cowork", "coding"],
  ])("stored mode %s reads as %s", (stored, expected) => {
    expect(readMode(memory(stored === undefined ? {} : { [STORAGE_KEYS.mode]: stored }))).toBe(expected);
  });

  it("reads defaults from a throwing storage", () => {
    expect(readTheme(throwing)).toBe("light");
    expect(readUiPrefs(throwing)).toEqual(DEFAULT_UI_PREFS);
  });
});

describe("readUiPrefs", () => {
  it.each([
    { stored: '{"palette":"mint"}', expected: { ...DEFAULT_UI_PREFS, palette: "mint" } },
    { stored: '{"palette":"neon","blurEffects":false}', expected: { ...DEFAULT_UI_PREFS, palette: "neon", blurEffects: false } },
    { stored: '{"textSize":7,"blurEffects":"no","sendKey":"ctrl-enter"}', expected: { ...DEFAULT_UI_PREFS, sendKey: "ctrl-enter" } },
    { stored: '["mint"]', expected: DEFAULT_UI_PREFS },
    { stored: "not json", expected: DEFAULT_UI_PREFS },
  ])("$stored", ({ stored, expected }) => {
    expect(readUiPrefs(memory({ [STORAGE_KEYS.uiPrefs]: stored }))).toEqual(expected);
  });
});

describe("stored lists", () => {
  it("shows the built-in sites only while none are stored", () => {
    expect(readSites(memory())).toEqual(BUILTIN_SITES);
    expect(readSites(memory({ [STORAGE_KEYS.sites]: "[]" }))).toEqual([]);
    expect(readSites(memory({ [STORAGE_KEYS.sites]: "{bad" }))).toEqual(BUILTIN_SITES);
  });

  it("drops damaged members and keeps the rest", () => {
    const site = { id: "site-1", name: "A", url: "http://a", kind: "Custom" };
    const stored = JSON.stringify([site, null, 3, { ...site, url: 5 }, { ...site, id: "site-2", extra: true }]);
    expect(readSites(memory({ [STORAGE_KEYS.sites]: stored }))).toEqual([site, { ...site, id: "site-2" }]);

    const auto = { id: "auto-1", name: "N", description: "D", prompt: "P", mode: "cowork", lastRunAt: 5 };
    const autos = JSON.stringify([auto, { ...auto, mode: "other" }, { ...auto, id: "auto-2", lastRunAt: "x" }, "x"]);
    const { lastRunAt: _, ...withoutRun } = auto;
    expect(readAutomations(memory({ [STORAGE_KEYS.automations]: autos }))).toEqual([auto, { ...withoutRun, id: "auto-2" }]);
    expect(readAutomations(memory())).toEqual(BUILTIN_AUTOMATIONS);

    const archived = JSON.stringify(["/a/s1.jsonl", 42, "/b/s2.jsonl", null]);
    expect(readArchivedSessions(memory({ [STORAGE_KEYS.archivedSessions]: archived }))).toEqual(["/a/s1.jsonl", "/b/s2.jsonl"]);

    // an old note is kept with whatever texts it has: its words must not be lost
    const notes = JSON.stringify([{ id: "1", title: "t", body: "b" }, { id: 2, title: "t", body: "b" }, { body: "B" }, "x", null]);
    expect(readKnowledgeNotes(memory({ [STORAGE_KEYS.knowledge]: notes }))).toEqual([
      { id: "1", title: "t", body: "b" },
      { id: "", title: "t", body: "b" },
      { id: "", title: "", body: "B" },
    ]);
  });

  it("reads at most eight recent slash entries and keeps the newest first", () => {
    const ids = ["a", 1, "b", "c", "d", "e", "f", "g", "h", "i"];
    expect(readSlashRecent(memory({ [STORAGE_KEYS.slashRecent]: JSON.stringify(ids) }))).toEqual([
      "a", "b", "c", "d", "e", "f", "g", "h",
    ]);
    expect(rememberSlashEntry(["a", "b", "c", "d", "e", "f", "g", "h"], "c")).toEqual(["c", "a", "b", "d", "e", "f", "g", "h"]);
    expect(rememberSlashEntry(["a", "b", "c", "d", "e", "f", "g", "h"], "z")).toEqual(["z", "a", "b", "c", "d", "e", "f", "g"]);
  });
});
