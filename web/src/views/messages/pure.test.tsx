import { describe, expect, it } from "vitest";
import type { ChatItem, DialogRequest } from "../../chat/types";
import { changedLineCounts, collectChanges, lastTurnChanges } from "./changes";
import { bindDialogsToTools, questionAnswer, splitDialogTitle } from "./dialogs";
import { activityCells, activityMonths, spacedMonths } from "./heatmap";
import { exitCodeFromOutput, isHtmlPath, summarizeToolCall, toolPill } from "./summarize";
import { assistant, tool } from "./test_support";

const user = (id: string): ChatItem => ({ kind: "user", id, text: "hi" });

describe("summarizeToolCall", () => {
  const long = "x".repeat(200);
  it.each([
    ["background_wait", { id: "job-1" }, "job-1"],
    ["memory", { action: "forget", id: "m7", text: "ignored" }, "m7"],
    ["memory", { action: "add", text: "  likes\n\ttabs  " }, "likes tabs"],
    ["memory", { action: "add" }, ""],
    ["subagent", { description: "  ", task: "fix\n the  tests" }, "fix the tests"],
    ["subagent", { description: "Review", task: "x" }, "Review"],
    ["subagent", { task: 5 }, ""],
    ["question", { questions: [{ header: " Scope ", question: "Which?" }, {}, {}] }, "Scope +2"],
    ["question", { questions: [{ header: "", question: " Which one? " }] }, "Which one?"],
    ["question", { questions: [] }, ""],
    ["question", { questions: "no" }, ""],
    ["todowrite", { todos: [{ status: "completed" }, { status: "pending" }, 3] }, "1/3"],
    ["todowrite", { todos: [] }, ""],
    ["bash", { command: "ls -la", path: "/x" }, "ls -la"],
    ["grep", { pattern: "TODO", path: "src" }, "TODO (src)"],
    ["grep", { pattern: "TODO" }, "TODO"],
    ["read", { path: "src/a.ts" }, "src/a.ts"],
    ["read", { file_path: "b.ts" }, "b.ts"],
    ["other", {}, ""],
    ["other", { n: 1 }, '{"n":1}'],
    ["other", { text: long }, `${JSON.stringify({ text: long }).slice(0, 159)}…`],
  ])("%s %j", (name, args, expected) => {
    expect(summarizeToolCall(name, args as Record<string, unknown>)).toBe(expected);
  });

  it("pills show file names for file tools and cut long summaries", () => {
    expect(toolPill("edit", "src/deep/file.ts")).toBe("file.ts");
    expect(toolPill("bash", "a".repeat(48))).toBe("a".repeat(48));
    expect(toolPill("bash", "a".repeat(49))).toBe(`${"a".repeat(47)}…`);
  });

  // Limits count characters: an emoji is one, and a cut never splits its pair.
  it.each([
    ["48 emoji fit whole", "😀".repeat(48), "😀".repeat(48)],
    ["an emoji across the cut goes whole", `${"a".repeat(46)}😀😀b`, `${"a".repeat(46)}😀…`],
    ["49 emoji are cut to 47", "😀".repeat(49), `${"😀".repeat(47)}…`],
  ])("pills cut by characters: %s", (_name, summary, expected) => {
    expect(toolPill("bash", summary)).toBe(expected);
  });
});

describe("small readers", () => {
  it.each([
    ["boom\nCommand exited with code 2", 2],
    ["Command exited with code -1  \n", -1],
    ["Command exited with code 2 then more", undefined],
    ["", undefined],
  ])("exit code of %j", (output, code) => {
    expect(exitCodeFromOutput(output)).toBe(code);
  });

  it.each([
    ["site/index.HTML", true],
    ["a.htm?x=1#top", true],
    ["a.html.bak", false],
  ])("html path %s", (path, expected) => {
    expect(isHtmlPath(path)).toBe(expected);
  });

  it("splits dialog titles and writes question answers", () => {
    expect(splitDialogTitle("Pick one\n\n  more detail \n")).toEqual({ heading: "Pick one", detail: "more detail" });
    expect(splitDialogTitle("Only")).toEqual({ heading: "Only", detail: "" });
    expect(questionAnswer(["A"], "  ")).toBe('{"selected":["A"]}');
    expect(questionAnswer([], " mine ")).toBe('{"selected":[],"custom":"mine"}');
  });
});

describe("changedLineCounts", () => {
  it.each([
    ["edit", {}, "--- a\n+++ b\n@@ -1 +1 @@\n-old\n+new\n+more", { added: 2, removed: 1 }],
    ["edit", { oldText: "a\nb\n", newText: "c" }, "--- a\n+++ b", { added: 1, removed: 2 }],
    ["edit", { edits: [{ oldText: "a", newText: "b\nc" }, { oldText: "", newText: "d\n" }, null] }, undefined, { added: 3, removed: 1 }],
    ["write", { content: "one\ntwo\n" }, undefined, { added: 2, removed: 0 }],
    ["write", { content: "" }, undefined, { added: 0, removed: 0 }],
    ["read", { content: "x" }, undefined, null],
  ])("%s %j", (name, args, diff, expected) => {
    expect(changedLineCounts(name, args, diff)).toEqual(expected);
  });
});

describe("collectChanges", () => {
  const items: ChatItem[] = [
    user("u1"),
    assistant("a1", [
      tool("e1", "edit", { path: "src/a.ts", oldText: "x", newText: "y\nz" }),
      tool("w1", "write", { path: "src/b.ts", content: "1\n2\n3" }),
      tool("e2", "edit", { path: "src/a.ts" }, { diff: "+p\n-q\n-r" }),
      tool("e3", "edit", { path: "src/c.ts", newText: "n" }, { status: "error" }),
      tool("r1", "read", { path: "src/d.ts" }),
      tool("e4", "edit", {}),
    ]),
    user("u2"),
    assistant("a2", [tool("w2", "write", { path: "src/b.ts", content: "k" })]),
  ];

  it("adds up edits of one file, keeps first-seen order and opens the later edit", () => {
    expect(collectChanges(items)).toEqual({
      files: [
        { path: "src/a.ts", added: 3, removed: 3, toolId: "e2" },
        { path: "src/b.ts", added: 4, removed: 0, toolId: "w2" },
      ],
      added: 7,
      removed: 3,
    });
  });

  it("counts only the turn that ends at the index", () => {
    expect(lastTurnChanges(items, 3).files).toEqual([{ path: "src/b.ts", added: 1, removed: 0, toolId: "w2" }]);
    expect(lastTurnChanges(items, 1).files.map((f) => f.path)).toEqual(["src/a.ts", "src/b.ts"]);
  });
});

describe("bindDialogsToTools", () => {
  const meta = (toolCallId: string, parentToolCallId?: string) => ({
    toolCallId,
    tool: "bash",
    why: "command",
    call: "ls",
    choices: { once: "o", deny: "d" },
    ...(parentToolCallId ? { parentToolCallId } : {}),
  });
  const dialog = (id: string, extra: Partial<DialogRequest>): DialogRequest => ({ id, method: "select", title: "?", ...extra });
  it("binds by tool call, then by parent, and leaves the rest loose", () => {
    const items = [assistant("a", [tool("t1", "bash", {}), tool("t2", "subagent", {})])];
    const dialogs = [
      dialog("d1", { permission: meta("t1") }),
      dialog("d2", { permission: meta("inner", "t2") }),
      dialog("d3", { permission: meta("gone") }),
      dialog("d4", {}),
      dialog("d5", { permission: meta("t1") }),
    ];
    const bound = bindDialogsToTools(items, dialogs);
    expect(bound.byTool.get("t1")?.map((d) => d.id)).toEqual(["d1", "d5"]);
    expect(bound.byTool.get("t2")?.map((d) => d.id)).toEqual(["d2"]);
    expect(bound.loose.map((d) => d.id)).toEqual(["d3", "d4"]);
  });
});

describe("activity heat map", () => {
  const now = new Date(2026, 5, 15, 14, 30);
  const day = (offset: number, hour = 12) => new Date(2026, 5, 15 - offset, hour).getTime();

  it("puts sessions 251 days ago in the first cell and today's in the last", () => {
    const cells = activityCells([day(251, 0), day(0, 23), day(0), day(3), day(3), day(3), day(3), day(252), Number.NaN, "x"], now);
    expect(cells).toHaveLength(252);
    expect(cells[0]?.count).toBe(1);
    expect(cells[251]?.count).toBe(2);
    expect(cells.map((c) => c.level)[0]).toBe(1);
    expect(cells[251]?.level).toBe(2);
    expect(cells[248]?.level).toBe(3);
    expect(cells.reduce((sum, c) => sum + c.count, 0)).toBe(7);
  });

  it("labels each column whose first day opens a new month", () => {
    const months = activityMonths(activityCells([], now), "en");
    expect(months[0]).toEqual({ column: 0, label: "Oct" });
    expect(months.map((m) => m.label)).toEqual(["Oct", "Nov", "Dec", "Jan", "Feb", "Mar", "Apr", "May", "Jun"]);
    expect(months.every((m, i) => i === 0 || m.column > (months[i - 1]?.column ?? 0))).toBe(true);
  });

  it.each([
    ["a month that starts in the second column crowds out the first label", [0, 1, 5], [1, 5]],
    ["three columns are room enough", [0, 3, 8], [0, 3, 8]],
    ["the last label always shows", [30, 32], [32]],
    ["no labels", [], []],
  ])("spaces the labels: %s", (_what, columns, kept) => {
    const months = columns.map((column) => ({ column, label: `m${column}` }));
    expect(spacedMonths(months).map((m) => m.column)).toEqual(kept);
  });
});
