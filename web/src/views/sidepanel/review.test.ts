import { describe, expect, it } from "vitest";
import type { ChatItem, ToolBlock } from "../../chat/types";
import type { ChangeSummary } from "../messages";
import { assistant as assistantOf, tool } from "../messages/test_support";
import { collectActivity, collectArtifacts } from "./inspect";
import { buildFileTree, fileDirLabel, filterByPath, reviewFiles, scopedChanges, sortedChildren, type ReviewFile } from "./review";
import { initialReviewState, toggleAllCards, togglePopover } from "./review_state";

const assistant = (id: string, ...blocks: ToolBlock[]) => assistantOf(id, blocks);
const change = (path: string, toolId: string, added = 0, removed = 0) => ({ path, toolId, added, removed });
const list = (...files: ReturnType<typeof change>[]): ChangeSummary => ({
  files,
  added: files.reduce((s, f) => s + f.added, 0),
  removed: files.reduce((s, f) => s + f.removed, 0),
});

describe("reviewFiles", () => {
  const items: ChatItem[] = [
    assistant("a1", tool("t1", "write", { path: "new.ts", content: "a\nb\nc\n" }), tool("t2", "edit", { path: "old.ts", newText: "x" })),
    assistant("a2", tool("t3", "edit", { path: "out.ts", edits: [] }, { output: "done" }), tool("t4", "edit", { path: "d.ts" }, { diff: "@@ -3 +3 @@\n-a\n+b" })),
  ];
  const files = reviewFiles(items, list(change("new.ts", "t1", 3), change("old.ts", "t2"), change("out.ts", "t3"), change("d.ts", "t4"), change("gone.ts", "t9")));
  const byPath = (path: string) => files.find((f) => f.path === path) as ReviewFile;

  it("marks a write as added and shows its content as numbered new lines", () => {
    expect(byPath("new.ts").status).toBe("A");
    expect(byPath("new.ts").rows.map((r) => [r.type, r.newLine])).toEqual([["add", 1], ["add", 2], ["add", 3]]);
  });

  it("falls back to the new text, then the output, and reads a diff when there is one", () => {
    expect(byPath("old.ts").status).toBe("M");
    expect(byPath("old.ts").rows.map((r) => r.text)).toEqual(["x"]);
    expect(byPath("out.ts").rows.map((r) => r.text)).toEqual(["done"]);
    expect(byPath("d.ts").diffText).toContain("@@");
    expect(byPath("d.ts").rows.map((r) => r.type)).toEqual(["hunk", "del", "add"]);
  });

  it("keeps a change whose call is no longer among the items, without rows", () => {
    expect(byPath("gone.ts")).toMatchObject({ status: "M", rows: [] });
    expect(files.map((f) => f.path)).toEqual(["new.ts", "old.ts", "out.ts", "d.ts", "gone.ts"]);
  });
});

describe("review scope", () => {
  const edit = (id: string, path: string) => tool(id, "edit", { path, newText: "x" });
  const paths = (scope: "all" | "turn", items: ChatItem[]) => scopedChanges(scope, items).files.map((f) => f.path);
  const user = (id: string): ChatItem => ({ kind: "user", id, text: id });
  const twoTurns = [user("u1"), assistant("a1", edit("e1", "one.ts")), user("u2"), assistant("a2", edit("e2", "two.ts"))];

  it.each([
    ["all changes", "all", twoTurns, ["one.ts", "two.ts"]],
    ["the last turn's changes", "turn", twoTurns, ["two.ts"]],
    ["the last answered turn while a new prompt waits", "turn", [...twoTurns, user("u3")], ["two.ts"]],
    ["every change when the last turn changed nothing", "turn", [...twoTurns, user("u3"), assistant("a3", tool("r", "read", { path: "x" }))], ["one.ts", "two.ts"]],
  ] as const)("shows %s", (_, scope, items, expected) => {
    expect(paths(scope, [...items])).toEqual(expected);
  });
});

describe("file tree", () => {
  const file = (path: string) => ({ path, toolId: path, status: "M", added: 0, removed: 0, diffText: "", rows: [] }) as ReviewFile;
  const tree = buildFileTree([file("src/b.ts"), file("src\\\\lib//a.ts"), file("README.md"), file("src/a.ts"), file("/")]);
  const draw = (node = tree): string[] =>
    sortedChildren(node, (a, b) => a.localeCompare(b, "en")).flatMap((c) => [c.fullPath + (c.file ? "" : "/"), ...draw(c)]);

  it("splits at every run of slashes and backslashes, folders first, names in order", () => {
    expect(draw()).toEqual(["src/", "src/lib/", "src/lib/a.ts", "src/a.ts", "src/b.ts", "README.md"]);
  });

  it("filters by path, case-insensitive and trimmed", () => {
    expect(filterByPath([file("src/App.tsx"), file("lib/x.ts")], "  app ").map((f) => f.path)).toEqual(["src/App.tsx"]);
  });

  it.each([
    ["main.ts", "proj"],
    ["/main.ts", "proj"],
    ["src/app/main.ts", "proj/src/app"],
    ["/home/u/proj/src/main.ts", "/home/u/proj/src"],
  ])("labels the folder of %s as %s", (path, label) => {
    expect(fileDirLabel(path, "proj")).toBe(label);
  });
});

describe("review choices", () => {
  const files = [{ path: "a" }, { path: "b" }] as ReviewFile[];
  it("collapses every card unless all are collapsed, then expands them all", () => {
    const one = { ...initialReviewState, collapsed: new Set(["a"]) };
    const all = toggleAllCards(one, files);
    expect([...all.collapsed].sort()).toEqual(["a", "b"]);
    expect(toggleAllCards(all, files).collapsed.size).toBe(0);
  });

  it("opens one popover at a time and clears the jump filter on opening it", () => {
    const jump = togglePopover({ ...initialReviewState, jumpFilter: "old" }, "jump");
    expect(jump).toMatchObject({ popover: "jump", jumpFilter: "" });
    expect(togglePopover(jump, "view").popover).toBe("view");
    expect(togglePopover(jump, "jump").popover).toBeNull();
  });
});

describe("artifacts and activity", () => {
  const items: ChatItem[] = [
    { kind: "user", id: "u", text: "go" },
    assistant(
      "a",
      tool("w", "write", { path: "docs/Guide.MD", content: "# Hi" }),
      tool("e", "edit", { path: "site/index.html" }, { diff: "+<p>" }),
      tool("x", "edit", { path: "src/main.ts" }),
      tool("r", "read", { path: "notes.txt" }, { output: "text", status: "running" }),
      tool("j", "write", { path: "data.json", content: 5 }, { output: "wrote" }),
    ),
  ];

  it("lists written or edited documents with their content, diff or output", () => {
    expect(collectArtifacts(items)).toEqual([
      { toolId: "w", path: "docs/Guide.MD", content: "# Hi" },
      { toolId: "e", path: "site/index.html", content: "+<p>" },
      { toolId: "j", path: "data.json", content: "wrote" },
    ]);
  });

  it("lists every tool call in order", () => {
    expect(collectActivity(items).map((a) => [a.name, a.status, a.summary, a.output])).toEqual([
      ["write", "done", "docs/Guide.MD", ""],
      ["edit", "done", "site/index.html", ""],
      ["edit", "done", "src/main.ts", ""],
      ["read", "running", "notes.txt", "text"],
      ["write", "done", "data.json", "wrote"],
    ]);
  });
});
