import { describe, expect, it } from "vitest";
import type { SessionSummary } from "../../shell/bridge";
import { buildSessionTree, flattenSessionTree, sessionAncestors, sidebarLists } from "./tree";

const s = (name: string, modified: number, parent: string | null = null): SessionSummary => ({
  path: `/sessions/${name}.jsonl`,
  id: name,
  title: name,
  modified_ms: modified,
  parent_path: parent === null ? null : `/elsewhere/${parent}.jsonl`,
});

const shape = (sessions: SessionSummary[], collapsed: string[] = []) =>
  flattenSessionTree(buildSessionTree(sessions), new Set(collapsed.map((n) => `/sessions/${n}.jsonl`))).map(
    (row) => `${"  ".repeat(row.depth)}${row.session.id}${row.hasChildren ? `(${row.descendants})` : ""}${row.collapsed ? "+" : ""}`,
  );

describe("buildSessionTree and flattenSessionTree", () => {
  it.each([
    ["parents are matched by file name, children newest first", [s("a", 1), s("b", 5, "a"), s("c", 3, "a")], ["a(2)", "  b", "  c"]],
    ["roots ordered by the newest of their subtree", [s("a", 1), s("a1", 9, "a"), s("z", 5)], ["a(1)", "  a1", "z"]],
    ["equal times fall back to the path", [s("b", 1), s("a", 1)], ["a", "b"]],
    ["two sessions naming each other are both roots", [s("a", 2, "b"), s("b", 1, "a")], ["a", "b"]],
    ["a session naming itself is a root", [s("a", 1, "a")], ["a"]],
    ["a missing parent makes a root", [s("a", 1, "gone")], ["a"]],
    ["every member of a longer cycle is a root", [s("a", 3, "c"), s("b", 2, "a"), s("c", 1, "b")], ["a", "b", "c"]],
    ["grandchildren count as descendants", [s("a", 1), s("b", 2, "a"), s("c", 3, "b")], ["a(2)", "  b(1)", "    c"]],
  ])("%s", (_, sessions, expected) => {
    expect(shape(sessions)).toEqual(expected);
  });

  it("a collapsed node hides its subtree but keeps its count", () => {
    expect(shape([s("a", 1), s("b", 2, "a"), s("c", 3, "b"), s("d", 0)], ["a"])).toEqual(["a(2)+", "d"]);
  });

  it("a later session with the same file name replaces the earlier one", () => {
    const later = { ...s("a", 7), title: "newer" };
    const tree = buildSessionTree([s("a", 1), later]);
    expect(tree).toHaveLength(1);
    expect(tree[0]?.session.title).toBe("newer");
  });
});

describe("sidebarLists", () => {
  const five = [s("r1", 5), s("r2", 4), s("r3", 3), s("r4", 2), s("r5", 1)];
  it("four roots go under the folder, the rest under recent conversations", () => {
    const lists = sidebarLists(five, new Set(), new Set());
    expect(lists.folderRows.map((r) => r.session.id)).toEqual(["r1", "r2", "r3", "r4"]);
    expect(lists.recentRows.map((r) => r.session.id)).toEqual(["r5"]);
    expect(sidebarLists(five.slice(0, 4), new Set(), new Set()).recentRows).toEqual([]);
  });

  it("a child of an archived session is a root; the archived list is flat", () => {
    const sessions = [s("p", 1), s("c", 2, "p"), s("gc", 3, "c")];
    const lists = sidebarLists(sessions, new Set([sessions[0]!.path, sessions[1]!.path]), new Set());
    expect(lists.folderRows.map((r) => [r.session.id, r.depth])).toEqual([["gc", 0]]);
    expect(lists.archivedCount).toBe(2);
    expect(lists.archivedRows.map((r) => [r.session.id, r.depth, r.hasChildren])).toEqual([
      ["p", 0, false],
      ["c", 0, false],
    ]);
  });
});

describe("sessionAncestors", () => {
  it.each([
    ["walks up by file name", [s("a", 1), s("b", 2, "a"), s("c", 3, "b")], "/other/c.jsonl", ["/sessions/b.jsonl", "/sessions/a.jsonl"]],
    ["stops at a cycle", [s("a", 1, "b"), s("b", 2, "a")], "/sessions/a.jsonl", ["/sessions/b.jsonl", "/sessions/a.jsonl"]],
    ["nothing for an unlisted session", [s("a", 1)], "/sessions/x.jsonl", []],
    ["nothing without an active session", [s("a", 1)], null, []],
  ])("%s", (_, sessions, active, expected) => {
    expect(sessionAncestors(sessions, active)).toEqual(expected);
  });
});
