import { describe, expect, it } from "vitest";
import { reduceChat } from "./state";
import { applyAll, delta, ui } from "./testing/run";
import { deepFreeze } from "./testing/freeze";
import type { ChatState } from "./types";

const COWORK = "[Cowork Mode — emphasize structured summaries, clear Markdown tables, and actionable briefs]\n\n";

const permissionStatus = JSON.stringify({
  toolCallId: "tc2",
  tool: "bash",
  why: "command",
  call: "rm -rf build",
  choices: { once: "Allow once", session: "Allow for session", deny: "Deny" },
});

// One whole turn as the agent streams it: thinking, a tool call that needs
// permission, its output, then the final answer.
const turn = [
  { type: "agent_start" },
  { type: "message_start", message: { role: "user", content: [{ type: "text", text: `${COWORK}Clean the build` }] } },
  { type: "message_start", message: { role: "assistant", content: [] } },
  { type: "message_update", assistantMessageEvent: { type: "thinking_start", contentIndex: 0 } },
  { type: "message_update", assistantMessageEvent: { type: "thinking_delta", contentIndex: 0, delta: "Need to " } },
  { type: "message_update", assistantMessageEvent: { type: "thinking_delta", contentIndex: 0, delta: "remove it." } },
  { type: "message_update", assistantMessageEvent: { type: "thinking_end", contentIndex: 0 } },
  { type: "message_update", assistantMessageEvent: { type: "toolcall_start", contentIndex: 1, id: "tc2", toolName: "bash" } },
  {
    type: "message_update",
    assistantMessageEvent: { type: "toolcall_end", contentIndex: 1, toolCall: { id: "tc2", name: "bash", arguments: { command: "rm -rf build" } } },
  },
  {
    type: "message_end",
    message: {
      role: "assistant",
      stopReason: "toolUse",
      content: [
        { type: "thinking", thinking: "Need to remove it." },
        { type: "toolCall", id: "tc2", name: "bash", arguments: { command: "rm -rf build" } },
      ],
    },
  },
  { type: "tool_execution_start", toolCallId: "tc2", args: { command: "ignored, the block has args" } },
  ui({ id: "p1", method: "setStatus", statusKey: "zandrel-permission", statusText: permissionStatus }),
  ui({ id: 17, method: "select", title: "Run a command?", options: ["Allow once", "Allow for session", "Deny"] }),
];

describe("a recorded conversation", () => {
  it("streams a turn with thinking, a tool step and a permission dialog", () => {
    const state = applyAll(turn);
    expect(state.running).toBe(true);
    expect(state.items).toEqual([
      { kind: "user", id: "i1", text: "Clean the build" },
      {
        kind: "assistant",
        id: "i2",
        streaming: false,
        blocks: [
          { kind: "thinking", text: "Need to remove it." },
          { kind: "tool", id: "tc2", name: "bash", args: { command: "rm -rf build" }, status: "running" },
        ],
      },
    ]);
    expect(state.dialogs).toEqual([
      {
        id: "17",
        method: "select",
        title: "Run a command?",
        options: ["Allow once", "Allow for session", "Deny"],
        permission: JSON.parse(permissionStatus),
      },
    ]);
    expect(state.permissionMeta).toBeUndefined();
  });

  it("ends the tool, drops its dialog, streams the answer and settles", () => {
    const state = applyAll([
      ...turn,
      { type: "tool_execution_update", toolCallId: "tc2", partialResult: { content: [{ type: "text", text: "removing" }] } },
      {
        type: "tool_execution_end",
        toolCallId: "tc2",
        isError: false,
        result: { content: [{ type: "text", text: "removed 3 files" }], details: { diff: "" } },
      },
      { type: "message_start", message: { role: "assistant", content: [] } },
      delta("Done"),
      delta(", the build folder is gone."),
      {
        type: "message_end",
        message: { role: "assistant", stopReason: "stop", content: [{ type: "text", text: "Done, the build folder is gone." }] },
      },
      { type: "agent_settled" },
    ]);
    expect(state.running).toBe(false);
    expect(state.dialogs).toEqual([]);
    expect(state.items[1]).toMatchObject({ blocks: [{}, { status: "done", output: "removed 3 files" }] });
    expect(state.items[1]).not.toHaveProperty("blocks.1.diff");
    expect(state.items[2]).toEqual({
      kind: "assistant",
      id: "i3",
      streaming: false,
      blocks: [{ kind: "text", text: "Done, the build folder is gone." }],
    });
    expect(state.nextId).toBe(4);
  });

  it("keeps plain dialogs but drops bound ones when the run settles", () => {
    const state = applyAll([...turn, ui({ id: "q", method: "input", title: "Name?" }), { type: "agent_settled" }]);
    expect(state.dialogs.map((d) => d.id)).toEqual(["q"]);
  });

  it("records the queue and compaction, then loads a history", () => {
    let state = applyAll([
      { type: "queue_update", steering: ["faster", 3], followUp: ["then docs"] },
      { type: "compaction_start", reason: "threshold" },
    ]);
    expect(state.queued).toEqual([
      { kind: "steer", text: "faster" },
      { kind: "followUp", text: "then docs" },
    ]);
    expect(state.compacting).toBe(true);
    state = applyAll(
      [
        { type: "compaction_end", reason: "threshold", result: { tokensBefore: 120_000, estimatedTokensAfter: 9_000 } },
        { type: "compaction_end", reason: "manual", aborted: true, result: { tokensBefore: "many" } },
        { type: "queue_update" },
      ],
      state,
    );
    expect(state.items).toEqual([
      { kind: "compaction", id: "i1", status: "done", reason: "threshold", tokensBefore: 120_000, tokensAfter: 9_000 },
      { kind: "compaction", id: "i2", status: "aborted", reason: "manual" },
    ]);
    expect(state.compacting).toBe(false);
    expect(state.queued).toEqual([]);

    const merged = applyAll([
      { type: "compaction_start", reason: "manual" },
      { type: "auto_retry_end", success: false, finalError: "retrying" },
      { type: "compaction_end", errorMessage: "too small" },
    ]);
    expect(merged.items.map((i) => i.kind)).toEqual(["compaction", "notice"]);
    expect(merged.items[0]).toEqual({ kind: "compaction", id: "i1", status: "failed", reason: "manual", error: "too small" });

    const withTodos: ChatState = { ...state, todos: [{ content: "a", status: "pending", priority: "low" }] };
    const loaded = reduceChat(deepFreeze(withTodos), {
      type: "load",
      messages: [
        { role: "user", content: "hello" },
        { role: "assistant", content: [{ type: "text", text: "hi" }], stopReason: "stop" },
      ],
    });
    expect(loaded.items.map((i) => i.id)).toEqual(["h1", "h2"]);
    expect(loaded.todos).toBe(withTodos.todos);
    expect(loaded.nextId).toBe(3);
  });

  it("runs a memory review: text is hidden, tool steps stay, an empty review turn goes away", () => {
    const review = [
      { type: "entry_appended", entry: { customType: "zandrel-memory-review" } },
      { type: "message_start", message: { role: "assistant" } },
      delta("Let me remember this"),
      { type: "message_update", assistantMessageEvent: { type: "toolcall_start", contentIndex: 1, id: "m1", toolName: "memory" } },
      {
        type: "message_end",
        message: {
          role: "assistant",
          stopReason: "toolUse",
          content: [{ type: "text", text: "Let me remember this" }, { type: "toolCall", id: "m1", name: "memory", arguments: {} }],
        },
      },
      { type: "message_start", message: { role: "assistant" } },
      { type: "message_end", message: { role: "assistant", stopReason: "stop", content: [{ type: "text", text: "Saved." }] } },
    ];
    const state = applyAll(review);
    expect(state.items).toEqual([
      {
        kind: "assistant",
        id: "i1",
        review: true,
        streaming: false,
        blocks: [{ kind: "tool", id: "m1", name: "memory", args: {}, status: "pending" }],
      },
    ]);
    expect(state.items[0]).toMatchObject({ blocks: [{ kind: "tool" }] });

    const failed = applyAll([
      ...review,
      { type: "message_start", message: { role: "assistant" } },
      { type: "message_end", message: { role: "assistant", stopReason: "error", content: [{ type: "text", text: "x" }] } },
      { type: "agent_settled" },
    ]);
    expect(failed.items[1]).toEqual({ kind: "assistant", id: "i3", review: true, streaming: false, blocks: [], error: "error" });
    expect(failed.reviewing).toBe(false);
  });

  it("marks an aborted turn and an errored turn with its message", () => {
    const state = applyAll([
      { type: "message_start", message: { role: "assistant" } },
      delta("Working"),
      { type: "message_end", message: { role: "assistant", stopReason: "aborted" } },
      { type: "message_start", message: { role: "assistant" } },
      { type: "message_end", message: { role: "assistant", stopReason: "error", errorMessage: "rate limited", content: [] } },
    ]);
    expect(state.items).toEqual([
      { kind: "assistant", id: "i1", streaming: false, aborted: true, blocks: [{ kind: "text", text: "Working" }] },
      { kind: "assistant", id: "i2", streaming: false, error: "rate limited", blocks: [] },
    ]);
  });

  it("gives a message_end without a streaming turn a turn of its own", () => {
    const first = applyAll([
      { type: "message_start", message: { role: "assistant" } },
      { type: "message_end", message: { role: "assistant", stopReason: "stop", content: [{ type: "text", text: "one" }] } },
    ]);
    const state = applyAll(
      [
        delta("stray"), // no turn is streaming: the finished one must not change
        { type: "message_end", message: { role: "assistant", stopReason: "stop", content: [{ type: "text", text: "two" }] } },
      ],
      first,
    );
    expect(state.items.map((i) => (i.kind === "assistant" ? i.blocks : null))).toEqual([
      [{ kind: "text", text: "one" }],
      [{ kind: "text", text: "two" }],
    ]);
    expect(state.items[0]).toBe(first.items[0]);
  });

  it.each([
    { final: ["Plan: ", "done."], same: [true, true], list: true },
    { final: ["Plan: ", "done, with a fix."], same: [true, false], list: false },
    { final: ["Plan: "], same: [true], list: false },
  ])("ends a streamed turn on its final content, keeping what the stream built: $final", ({ final, same, list }) => {
    const streamed = applyAll([
      { type: "message_start", message: { role: "assistant" } },
      delta("Plan: "),
      delta("do", 1),
      delta("ne.", 1),
    ]);
    const before = streamed.items[0]!.kind === "assistant" ? streamed.items[0]!.blocks : [];
    const ended = applyAll(
      [{ type: "message_end", message: { role: "assistant", stopReason: "stop", content: final.map((text) => ({ type: "text", text })) } }],
      streamed,
    );
    const item = ended.items[0]!;
    expect(item).toMatchObject({ streaming: false, blocks: final.map((text) => ({ kind: "text", text })) });
    const blocks = item.kind === "assistant" ? item.blocks : [];
    expect(blocks.map((block, i) => block === before[i])).toEqual(same);
    expect(blocks === before).toBe(list);
  });

  it("keeps identity for records that change nothing", () => {
    const state = applyAll(turn);
    const unchanged = [
      { type: "response", id: "w1", success: true },
      { type: "nonsense" },
      { type: "message_update", assistantMessageEvent: { type: "thinking_delta", contentIndex: 0, delta: "" } },
      { type: "message_update", assistantMessageEvent: { type: "thinking_end", contentIndex: 0 } },
      { type: "message_update" },
      { type: "tool_execution_start", toolCallId: "tc2" },
      { type: "tool_execution_update", toolCallId: "unknown", partialResult: { content: "x" } },
      { type: "bash_execution_update", id: "sh404", delta: "x" },
      { type: "message_start", message: { role: "system" } },
      { type: "entry_appended", entry: { customType: "other" } },
      { type: "auto_retry_end", success: true },
      ui({ method: "setStatus", statusKey: "never-set", statusText: "" }),
      ui({ method: "setWidget", widgetKey: "never-set", widgetLines: [] }),
      ui({ method: "unknownMethod" }),
    ];
    for (const record of unchanged) expect(applyAll([record], state)).toBe(state);
  });
});
