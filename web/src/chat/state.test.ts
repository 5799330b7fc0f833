import { describe, expect, it } from "vitest";
import { capOutput, stripCoworkPrefix } from "./content";
import { emptyChatState, reduceChat } from "./state";
import { applyAll } from "./testing/run";
import { deepFreeze } from "./testing/freeze";
import type { ChatState } from "./types";

describe("capOutput and stripCoworkPrefix", () => {
  it.each<[string, string, string]>([
    ["short text", "abc", "abc"],
    ["exactly the limit", "a".repeat(40_000), "a".repeat(40_000)],
    ["one over", "a".repeat(40_001), `${"a".repeat(40_000)}\n…`],
    ["a pair across the cut", `${"a".repeat(39_999)}😀`, `${"a".repeat(39_999)}\n…`],
  ])("capOutput of %s", (_n, input, expected) => {
    expect(capOutput(input)).toBe(expected);
  });

  it.each<[string, string]>([
    ["[Cowork Mode — be brief]\n\nHello", "Hello"],
    ["[Cowork Mode — no blank line]\nHello", "[Cowork Mode — no blank line]\nHello"],
    ["Say [Cowork Mode]\n\nx", "Say [Cowork Mode]\n\nx"],
    ["/plan [Cowork Mode]\n\nx", "/plan [Cowork Mode]\n\nx"],
  ])("stripCoworkPrefix(%j)", (input, expected) => {
    expect(stripCoworkPrefix(input)).toBe(expected);
  });
});

describe("reduceChat", () => {
  const shell = (state: ChatState) => state.items.find((i) => i.id === "sh1");

  it("runs a user shell command from start to end", () => {
    let state = reduceChat(deepFreeze(emptyChatState), { type: "shell_start", id: "sh1", command: "make", excludeFromContext: false });
    state = applyAll([{ type: "bash_execution_update", id: "sh1", delta: "cc main.c\n" }], state);
    expect(shell(state)).toEqual({ kind: "shell", id: "sh1", command: "make", status: "running", output: "cc main.c\n" });
    expect(state.nextId).toBe(1); // shell items use the call id, not a live id
    const ended = reduceChat(deepFreeze(state), { type: "shell_end", id: "sh1", result: { output: "built", exitCode: 2, truncated: true } });
    expect(shell(ended)).toEqual({ kind: "shell", id: "sh1", command: "make", status: "failed", output: "built", exitCode: 2, truncated: true });
    const cancelled = reduceChat(deepFreeze(state), { type: "shell_end", id: "sh1", result: { output: "", exitCode: 0, cancelled: true } });
    expect(shell(cancelled)).toMatchObject({ status: "cancelled" });
    const done = reduceChat(deepFreeze(state), { type: "shell_end", id: "sh1", result: { output: "ok", exitCode: 0 } });
    expect(shell(done)).toMatchObject({ status: "done", exitCode: 0 });
    expect(reduceChat(state, { type: "shell_end", id: "sh2", result: {} })).toBe(state);
  });

  it.each<[string, string, string]>([
    ["output so far", "partial", "partial\nconnection lost"],
    ["no output", "", "connection lost"],
  ])("shell_failed with %s", (_n, output, expected) => {
    const start = reduceChat(emptyChatState, { type: "shell_start", id: "sh1", command: "x", excludeFromContext: true });
    const state = output === "" ? start : applyAll([{ type: "bash_execution_update", id: "sh1", delta: output }], start);
    const failed = reduceChat(deepFreeze(state), { type: "shell_failed", id: "sh1", message: "connection lost" });
    expect(shell(failed)).toMatchObject({ status: "failed", output: expected, excludeFromContext: true });
  });

  it("caps a growing shell output and stops changing once capped", () => {
    let state = reduceChat(emptyChatState, { type: "shell_start", id: "sh1", command: "yes" });
    state = applyAll([{ type: "bash_execution_update", id: "sh1", delta: "y".repeat(40_001) }], state);
    expect(shell(state)).toMatchObject({ output: `${"y".repeat(40_000)}\n…` });
    expect(applyAll([{ type: "bash_execution_update", id: "sh1", delta: "more" }], state)).toBe(state);
  });

  it("stops everything on 'stopped'", () => {
    const running = applyAll([
      { type: "agent_start" },
      { type: "message_start", message: { role: "assistant" } },
      { type: "compaction_start", reason: "overflow" },
      { type: "queue_update", steering: ["x"] },
      { type: "extension_ui_request", id: "d", method: "confirm" },
      { type: "extension_ui_request", method: "setStatus", statusKey: "zandrel-permission", statusText: JSON.stringify({ toolCallId: "t", tool: "t", why: "tool", call: "c", choices: { once: "o", deny: "d" } }) },
    ], reduceChat(emptyChatState, { type: "shell_start", id: "sh1", command: "sleep 9" }));
    const state = reduceChat(deepFreeze(running), { type: "stopped" });
    expect(state).toMatchObject({ running: false, compacting: false, queued: [], dialogs: [] });
    expect(state.permissionMeta).toBeUndefined();
    expect(state.items.map((i) => (i.kind === "assistant" ? i.streaming : "status" in i ? i.status : null))).toEqual(["cancelled", false, "aborted"]);
  });

  it("resets to a fresh state and appends notices with live ids", () => {
    const state = reduceChat(deepFreeze(applyAll([{ type: "agent_start" }])), { type: "notice", level: "warning", text: "Reconnecting" });
    expect(state.items).toEqual([{ kind: "notice", id: "i1", level: "warning", text: "Reconnecting" }]);
    expect(reduceChat(state, { type: "reset" })).toEqual(emptyChatState);
    expect(reduceChat(state, { type: "record", rec: { type: "agent_settled" } }).running).toBe(false);
  });
});
