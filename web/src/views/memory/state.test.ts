import { describe, expect, it } from "vitest";
import { matchesMemoryQuery, memoryRoot, parseMemoryAnswer, sortMemoryEntries, type MemoryEntry } from "./state";

const entry = (over: Partial<MemoryEntry>): MemoryEntry => ({
  id: "e",
  kind: "note",
  text: "",
  source: "agent",
  createdAt: 0,
  updatedAt: 0,
  ...over,
});

describe("parseMemoryAnswer", () => {
  it.each([
    ["not an object", "text", "unavailable"],
    ["null", null, "unavailable"],
    ["ok false with a code", { ok: false, error: "full" }, "full"],
    ["ok false without a text code", { ok: false, error: 5 }, "unavailable"],
    ["ok missing", { error: "secret" }, "secret"],
    ["state missing", { ok: true }, "unavailable"],
    ["state without global", { ok: true, state: { settings: {} } }, "unavailable"],
    ["global not an object", { ok: true, state: { global: [] } }, "unavailable"],
  ])("%s gives an error", (_, answer, code) => {
    expect(parseMemoryAnswer(answer)).toEqual({ ok: false, error: code });
  });

  it("normalises a full state and keeps only well-formed members", () => {
    const result = parseMemoryAnswer({
      ok: true,
      added: 2,
      state: {
        settings: { enabled: false, global: "yes", learn: false },
        global: {
          sessions: 3,
          turns: Number.NaN,
          firstSeenAt: 10,
          entries: [
            { id: "g1", kind: "mystery", text: "odd kind", source: "user", updatedAt: 5 },
            { id: "g2", kind: "fact", text: "kept", source: "robot" },
            { id: "g3", kind: "fact" },
            { text: "no id" },
            "junk",
          ],
        },
        workspace: { root: "/p", entries: [{ id: "w1", text: "t", kind: "overview" }] },
        workspaces: [{ id: "a", root: "/p", name: "p", lastUsedAt: 7, entries: [] }, { id: "b" }, { root: "/q" }, 4],
      },
    });
    expect(result).toEqual({
      ok: true,
      added: 2,
      state: {
        settings: { enabled: false, global: true, workspace: true, learn: false },
        global: {
          sessions: 3,
          turns: 0,
          firstSeenAt: 10,
          entries: [
            { id: "g1", kind: "note", text: "odd kind", source: "user", createdAt: 0, updatedAt: 5 },
            { id: "g2", kind: "fact", text: "kept", source: "agent", createdAt: 0, updatedAt: 0 },
          ],
        },
        workspace: {
          root: "/p",
          name: "/p",
          sessions: 0,
          turns: 0,
          entries: [{ id: "w1", kind: "overview", text: "t", source: "agent", createdAt: 0, updatedAt: 0 }],
        },
        workspaces: [{ id: "a", root: "/p", name: "p", lastUsedAt: 7, sessions: 0, turns: 0, entries: [] }],
      },
    });
  });

  it("drops a workspace without a text root and leaves out added when it is not a number", () => {
    const result = parseMemoryAnswer({ ok: true, added: "2", state: { global: {}, workspace: { name: "x" } } });
    expect(result.ok && result.state.workspace).toBe(null);
    expect(result).not.toHaveProperty("added");
  });
});

describe("sortMemoryEntries and matchesMemoryQuery", () => {
  it("puts overviews first, then newest, keeping ties in order", () => {
    const list = [
      entry({ id: "old", updatedAt: 1 }),
      entry({ id: "tieA", updatedAt: 5 }),
      entry({ id: "ov", kind: "overview", updatedAt: 0 }),
      entry({ id: "tieB", updatedAt: 5 }),
    ];
    const frozen = Object.freeze([...list]);
    expect(sortMemoryEntries(frozen).map((e) => e.id)).toEqual(["ov", "tieA", "tieB", "old"]);
  });

  it.each([
    ["", "anything", "note", true],
    ["   ", "anything", "note", true],
    ["  PNPM ", "Use pnpm here", "note", true],
    ["fact", "unrelated words", "fact", true],
    ["fact", "unrelated words", "note", false],
  ])("query %j on %j (%s) matches: %s", (query, text, kind, expected) => {
    expect(matchesMemoryQuery(entry({ text, kind: kind as MemoryEntry["kind"] }), query)).toBe(expected);
  });
});

describe("memoryRoot", () => {
  it("prefers the memory's workspace, then the project, then nothing", () => {
    const memory = parseMemoryAnswer({ ok: true, state: { global: {}, workspace: { root: "/mem" } } });
    if (!memory.ok) throw new Error("expected a state");
    expect(memoryRoot(memory.state, "/proj")).toBe("/mem");
    expect(memoryRoot({ ...memory.state, workspace: null }, "/proj")).toBe("/proj");
    expect(memoryRoot(null, null)).toBe("");
  });
});
