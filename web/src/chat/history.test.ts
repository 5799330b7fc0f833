import { describe, expect, it } from "vitest";
import { historyToItems } from "./history";
import { deepFreeze } from "./testing/freeze";
import { applyAll } from "./testing/run";

const COWORK = "[Cowork Mode — emphasize structured summaries, clear Markdown tables, and actionable briefs]\n\n";
const image = { type: "image", data: "iVBO", mimeType: "image/png" };

describe("historyToItems", () => {
  it("rebuilds every kind of message with ids by position", () => {
    const messages = deepFreeze([
      { role: "user", content: [{ type: "text", text: `${COWORK}Plan` }, image] },
      { role: "assistant", stopReason: "toolUse", content: [{ type: "text", text: "Reading" }, { type: "toolCall", id: "t1", name: "read", arguments: { path: "a" } }] },
      { role: "toolResult", toolCallId: "t1", isError: true, content: [{ type: "text", text: "no such file" }] },
      { role: "bashExecution", command: "ls", exitCode: 0, output: "a\nb", truncated: true, excludeFromContext: false },
      { role: "bashExecution", cancelled: true },
      { role: "compactionSummary", tokensBefore: 5000, summary: "..." },
      { role: "assistant", stopReason: "error", content: [] },
      { role: "user", content: "" },
    ]);
    expect(historyToItems(messages)).toEqual([
      { kind: "user", id: "h1", text: "Plan", images: [image] },
      {
        kind: "assistant", id: "h2", streaming: false,
        blocks: [{ kind: "text", text: "Reading" }, { kind: "tool", id: "t1", name: "read", args: { path: "a" }, status: "error", output: "no such file" }],
      },
      { kind: "shell", id: "h4", command: "ls", status: "done", output: "a\nb", exitCode: 0, truncated: true },
      { kind: "shell", id: "h5", command: "", status: "cancelled", output: "" },
      { kind: "compaction", id: "h6", status: "done", reason: "unknown", tokensBefore: 5000 },
      { kind: "assistant", id: "h7", streaming: false, blocks: [], error: "error" },
    ]);
  });

  it("keeps only tool steps of a memory review, until the next user message", () => {
    const items = historyToItems([
      { role: "custom", customType: "zandrel-memory-review" },
      { role: "assistant", content: [{ type: "text", text: "Reviewing" }] },
      { role: "assistant", content: [{ type: "text", text: "x" }, { type: "toolCall", id: "m", name: "memory" }] },
      { role: "user", content: "next" },
      { role: "assistant", content: [{ type: "text", text: "shown" }] },
    ]);
    expect(items.map((i) => [i.id, i.kind === "assistant" ? i.blocks.map((b) => b.kind) : i.kind])).toEqual([
      ["h3", ["tool"]], ["h4", "user"], ["h5", ["text"]],
    ]);
    expect(items[0]).not.toHaveProperty("review");
  });

  it("ignores a tool result that comes before its call, and unreadable entries", () => {
    expect(historyToItems([
      { role: "toolResult", toolCallId: "t1", content: "early" },
      null, 7, "text", { role: "assistant", content: "not a list" },
      { role: "assistant", content: [{ type: "toolCall", id: "t1" }] },
    ])).toEqual([{ kind: "assistant", id: "h6", streaming: false, blocks: [{ kind: "tool", id: "t1", name: "tool", args: {}, status: "pending" }] }]);
    expect(historyToItems({ messages: [] })).toEqual([]);
  });
});

describe("a reopened session shows its tool results as the live run did", () => {
  const call = { type: "toolCall", id: "e1", name: "edit", arguments: { path: "src/app.js", oldText: "a", newText: "b" } };
  const assistant = { role: "assistant", stopReason: "toolUse", content: [call] };
  const diff = "--- a/src/app.js\n+++ b/src/app.js\n@@ -1 +1 @@\n-a\n+b\n";
  it.each([
    ["a diff in the details", { diff, other: 1 }],
    ["an empty diff", { diff: "" }],
    ["a diff that is no text", { diff: 7 }],
    ["no details", undefined],
    ["details that are no object", "diff"],
  ])("%s", (_, details) => {
    const content = [{ type: "text", text: "Edited src/app.js" }];
    const live = applyAll([
      { type: "message_start", message: { role: "assistant", content: [] } },
      { type: "message_end", message: assistant },
      { type: "tool_execution_start", toolCallId: "e1", args: call.arguments },
      { type: "tool_execution_end", toolCallId: "e1", isError: false, result: { content, details } },
    ]);
    const resumed = historyToItems(deepFreeze([assistant, { role: "toolResult", toolCallId: "e1", isError: false, content, details }]));
    const blockOf = (items: readonly unknown[]) => (items[0] as { blocks: unknown[] }).blocks[0];
    expect(blockOf(resumed)).toEqual(blockOf(live.items));
    if (details !== undefined && typeof details === "object" && details.diff === diff) expect(blockOf(resumed)).toMatchObject({ diff });
  });
});
