import { describe, expect, it } from "vitest";
import { groupAssistantTurns, splitTurnSegments } from "./display";
import { historyToItems } from "./history";
import { applyRecord } from "./records";
import { emptyChatState } from "./state";
import { deepFreeze } from "./testing/freeze";
import type { ChatState } from "./types";

// A small seeded generator, so a failure can be replayed from its seed.
function random(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(list: readonly T[]): T => list[int(list.length)] as T;
  return { next, int, pick };
}

const TYPES = [
  "agent_start", "agent_settled", "entry_appended", "message_start", "message_update", "message_end",
  "tool_execution_start", "tool_execution_update", "tool_execution_end", "bash_execution_update",
  "queue_update", "compaction_start", "compaction_end", "auto_retry_end", "session_info_changed",
  "extension_error", "extension_ui_request", "response", "mystery",
];
const KEYS = [
  "message", "role", "content", "assistantMessageEvent", "contentIndex", "delta", "toolCall", "toolCallId",
  "args", "partialResult", "result", "details", "diff", "isError", "id", "steering", "followUp", "reason",
  "errorMessage", "aborted", "success", "finalError", "name", "event", "error", "method", "statusKey",
  "statusText", "widgetKey", "widgetLines", "widgetPlacement", "text", "options", "title", "timeout",
  "stopReason", "entry", "customType", "thinking", "redacted", "arguments", "type", "notifyType",
  "tokensBefore", "estimatedTokensAfter", "toolName", "data", "mimeType", "__proto__", "constructor",
];
const WORDS = [
  "user", "assistant", "text", "thinking", "toolCall", "image", "text_delta", "text_start", "thinking_delta",
  "toolcall_start", "toolcall_end", "select", "confirm", "setStatus", "setWidget", "notify", "set_editor_text",
  "zandrel-permission", "zandrel-question", "zandrel-todos", "zandrel-capabilities", "zandrel-memory-review",
  "error", "aborted", "stop", "t1", "sh1", "", " ", "belowEditor", '{"todos":[]}', "{", "manual",
];

function value(r: ReturnType<typeof random>, depth: number): unknown {
  switch (r.int(depth > 3 ? 6 : 9)) {
    case 0: return null;
    case 1: return r.pick([0, -1, 1.5, 3, 1e308, Number.NaN, 2 ** 53]);
    case 2: return r.next() < 0.5;
    case 3: case 4: return r.pick(WORDS);
    case 5: return undefined;
    case 6: return Array.from({ length: r.int(4) }, () => value(r, depth + 1));
    default: return record(r, depth + 1);
  }
}

function record(r: ReturnType<typeof random>, depth: number): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (let i = r.int(5); i > 0; i -= 1) Object.defineProperty(out, r.pick(KEYS), { value: value(r, depth), enumerable: true, configurable: true, writable: true });
  return out;
}

type Rng = ReturnType<typeof random>;

// Mostly well-shaped records with a few wrong values, so that the deep paths run too.
const part = (r: Rng) => ({
  type: r.pick(["text", "thinking", "toolCall", "image", "other"]),
  text: r.pick(["hi", "", 5]),
  thinking: r.pick(["hm", undefined]),
  redacted: r.next() < 0.2,
  id: r.pick(["t1", "t2", 7]),
  name: "bash",
  arguments: r.pick([{ command: "ls" }, [], null]),
  data: "AA",
  mimeType: "image/png",
});
const content = (r: Rng) => (r.next() < 0.8 ? Array.from({ length: r.int(4) }, () => part(r)) : value(r, 2));
const SHAPES: Record<string, (r: Rng) => unknown> = {
  message: (r) => ({ role: r.pick(["user", "assistant", "system"]), content: content(r), stopReason: r.pick(["stop", "error", "aborted", 1]), errorMessage: r.pick(["bad", ""]) }),
  assistantMessageEvent: (r) => ({
    type: r.pick(["text_start", "text_delta", "text_end", "thinking_start", "thinking_delta", "thinking_end", "toolcall_start", "toolcall_end", "done"]),
    contentIndex: r.pick([0, 1, 2, 5, -1, 0.5, 1e9, "1", undefined]),
    delta: r.pick(["a", "", 3]), id: "t1", toolName: "bash", toolCall: r.pick([{ id: "t1", name: "bash", arguments: {} }, null]),
  }),
  toolCallId: (r) => r.pick(["t1", "t2", 3]),
  id: (r) => r.pick(["sh1", "d1", 4, "t1"]),
  result: (r) => ({ content: content(r), details: { diff: r.pick(["+a", "", 2]) }, tokensBefore: r.pick([10, "x"]), estimatedTokensAfter: 5 }),
  partialResult: (r) => ({ content: content(r) }),
  method: (r) => r.pick(["select", "confirm", "input", "editor", "notify", "setStatus", "setWidget", "set_editor_text", 3]),
  statusKey: (r) => r.pick(["zandrel-permission", "zandrel-question", "zandrel-todos", "zandrel-capabilities", "plan", "__proto__", 1]),
  statusText: (r) => r.pick([
    JSON.stringify({ toolCallId: "t1", tool: "bash", why: "command", call: "ls", choices: { once: "a", deny: "b" } }),
    JSON.stringify({ toolCallId: "t1", index: 1, total: 1, header: "h", question: "q", options: [{ label: "a" }, { label: "b" }] }),
    JSON.stringify({ todos: [{ content: "x", status: "pending", priority: "low" }, 3] }),
    JSON.stringify({ platform: "linux", tools: [{ name: "a" }, 1], mcp: null }),
    "null", "{", "", undefined, 4,
  ]),
  options: (r) => r.pick([["a", "b"], ["a", 1, null], "a"]),
  entry: (r) => ({ customType: r.pick(["zandrel-memory-review", "x"]) }),
  steering: (r) => r.pick([["a", 1], null, "a"]),
  widgetLines: (r) => r.pick([["a", 2], [], null]),
  delta: (r) => r.pick(["out", "", 7]),
};

function agentRecord(r: Rng): unknown {
  if (r.next() < 0.05) return value(r, 2);
  const rec = record(r, 0);
  for (const [key, make] of Object.entries(SHAPES)) if (r.next() < 0.3) rec[key] = make(r);
  rec.type = r.pick(TYPES);
  return rec;
}

describe("applyRecord on random and ill-typed records", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("never throws, never changes its input (seed %i)", (seed) => {
    const r = random(seed);
    let state: ChatState = emptyChatState;
    for (let step = 0; step < 400; step += 1) {
      const rec = agentRecord(r);
      const before = JSON.stringify([state, rec]);
      deepFreeze(state);
      deepFreeze(rec);
      const next = applyRecord(state, rec);
      expect(JSON.stringify([state, rec])).toBe(before);
      expect(Array.isArray(next.items) && next.items.every((item) => typeof item.id === "string")).toBe(true);
      // The display helpers must take whatever the records built.
      for (const item of groupAssistantTurns(next.items)) if (item.kind === "assistant") splitTurnSegments(item.blocks);
      state = next;
    }
    kinds.push(...state.items.map((item) => item.kind));
  });

  // Guards the generator itself: the random runs must reach every kind of item.
  const kinds: string[] = [];
  it("reached every kind of item", () => {
    expect(new Set(kinds)).toEqual(new Set(["user", "assistant", "notice", "compaction"]));
  });

  it("never throws on random histories", () => {
    const r = random(99);
    for (let i = 0; i < 200; i += 1) {
      const messages = deepFreeze(Array.from({ length: r.int(8) }, () => ({ ...record(r, 0), role: r.pick(["user", "assistant", "toolResult", "bashExecution", "compactionSummary", "custom", 3]) })));
      expect(() => historyToItems(messages)).not.toThrow();
    }
  });
});
