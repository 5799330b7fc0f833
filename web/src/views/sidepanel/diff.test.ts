import { describe, expect, it } from "vitest";
import { parseUnifiedDiff, splitDiffRows, type DiffRow } from "./diff";

const numbers = (rows: DiffRow[]) => rows.map((r) => [r.type, r.oldLine, r.newLine, r.text]);

describe("parseUnifiedDiff", () => {
  it("numbers a hunk's context, deleted and added lines from its header", () => {
    const diff = "--- a/x.ts\n+++ b/x.ts\n@@ -10,2 +10,3 @@ fn\n keep\n-old\n+new one\n+new two\n";
    expect(numbers(parseUnifiedDiff(diff, "ignored", false))).toEqual([
      ["hunk", null, null, "@@ -10,2 +10,3 @@ fn"],
      ["ctx", 10, 10, "keep"],
      ["del", 11, null, "old"],
      ["add", null, 11, "new one"],
      ["add", null, 12, "new two"],
    ]);
  });

  it("reads a diff without hunk headers with both counters at 1 and skips file headers", () => {
    const diff = "diff --git a/x b/x\nindex 1..2\n\n a\n-b\n+c\n\\ No newline at end of file\n";
    expect(numbers(parseUnifiedDiff(diff, "", false))).toEqual([
      ["ctx", 1, 1, "a"],
      ["del", 2, null, "b"],
      ["add", null, 2, "c"],
    ]);
  });

  it("keeps empty context lines inside a hunk", () => {
    expect(numbers(parseUnifiedDiff("@@ -1 +1 @@\n a\n\n b", "", false)).map((r) => r[3])).toEqual(["@@ -1 +1 @@", "a", "", "b"]);
  });

  it.each([
    [
      "a deleted line that begins with two dashes stays a deletion",
      "--- a/q.sql\n+++ b/q.sql\n@@ -1,3 +1,2 @@\n select 1;\n--- old comment\n select 2;\n",
      [["hunk", null, null, "@@ -1,3 +1,2 @@"], ["ctx", 1, 1, "select 1;"], ["del", 2, null, "-- old comment"], ["ctx", 3, 2, "select 2;"]],
    ],
    [
      "an added line that begins with two plus signs stays an addition",
      "@@ -4 +4,2 @@\n a\n+++ b\n",
      [["hunk", null, null, "@@ -4 +4,2 @@"], ["ctx", 4, 4, "a"], ["add", null, 5, "++ b"]],
    ],
    [
      "the headers of the next file after a finished hunk are skipped",
      "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n--- a/y\n+++ b/y\n@@ -5 +5 @@\n-c\n+d\n",
      [["hunk", null, null, "@@ -1 +1 @@"], ["del", 1, null, "a"], ["add", null, 1, "b"], ["hunk", null, null, "@@ -5 +5 @@"], ["del", 5, null, "c"], ["add", null, 5, "d"]],
    ],
    [
      "a diff line ends a hunk whose header promised more",
      "@@ -1,5 +1,5 @@\n-a\ndiff --git a/y b/y\n--- a/y\n+++ b/y\n@@ -2 +2 @@\n+z\n",
      [["hunk", null, null, "@@ -1,5 +1,5 @@"], ["del", 1, null, "a"], ["hunk", null, null, "@@ -2 +2 @@"], ["add", null, 2, "z"]],
    ],
  ])("%s", (_, diff, expected) => {
    expect(numbers(parseUnifiedDiff(diff, "", false))).toEqual(expected);
  });

  it.each([
    ["a write shows its content as added lines", "one\ntwo\nthree\n", true, [["add", null, 1, "one"], ["add", null, 2, "two"], ["add", null, 3, "three"]]],
    ["an edit shows its new text as context", "x\r\ny", false, [["ctx", 1, 1, "x"], ["ctx", 2, 2, "y"]]],
    ["nothing at all gives no rows", "", true, []],
  ])("without a diff, %s", (_, fallback, isWrite, expected) => {
    expect(numbers(parseUnifiedDiff("", fallback, isWrite))).toEqual(expected);
  });
});

describe("splitDiffRows", () => {
  const row = (type: DiffRow["type"], text: string): DiffRow => ({ type, oldLine: null, newLine: null, text });
  const sides = (rows: DiffRow[]) => splitDiffRows(rows).map((p) => [p.left?.text ?? null, p.right?.text ?? null]);

  it("pairs deletions with the additions after them and fills the shorter side", () => {
    expect(sides([row("hunk", "@@"), row("ctx", "c"), row("del", "d1"), row("add", "a1"), row("add", "a2")])).toEqual([
      ["@@", "@@"],
      ["c", "c"],
      ["d1", "a1"],
      [null, "a2"],
    ]);
    expect(sides([row("del", "d1"), row("del", "d2"), row("add", "a1"), row("ctx", "c"), row("add", "lone")])).toEqual([
      ["d1", "a1"],
      ["d2", null],
      ["c", "c"],
      [null, "lone"],
    ]);
  });
});
