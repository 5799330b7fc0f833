import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeAgent, LATEST, recordingHost, settle } from "./testing/fake_agent";
import { setActiveRuntime } from "./registry";
import { createRuntime, createRuntimeStore, startRuntime } from "./store";
import { branchFromMessage, branchPoint, BRANCH_POLL_TRIES } from "./branch";
import { dispatchToRuntime } from "./dispatch";

const msg = (id: string, parentId: string | null, role: string) => ({ type: "message", id, parentId, message: { role } });

// u1 → a1 → t1 → a2 → u2 → a3 → t3 → n1 (leaf); x1 hangs off a1 on another branch.
const ENTRIES = [
  msg("u1", null, "user"),
  msg("a1", "u1", "assistant"),
  msg("x1", "a1", "assistant"),
  msg("t1", "a1", "toolResult"),
  msg("a2", "t1", "assistant"),
  msg("u2", "a2", "user"),
  msg("a3", "u2", "assistant"),
  msg("t3", "a3", "toolResult"),
  { type: "session_info", id: "n1", parentId: "t3", name: "Named" },
];

describe("branch points", () => {
  it.each([
    ["the last answer, carried to the leaf", ENTRIES, "n1", 0, "n1"],
    ["the answer before, up to the next user message", ENTRIES, "n1", 1, "a2"],
    ["an older answer, carried over later answers", ENTRIES, "n1", 2, "a2"],
    ["too few answers", ENTRIES, "n1", 3, undefined],
    ["a leaf on the side branch", ENTRIES, "x1", 0, "x1"],
    ["a missing leaf", ENTRIES, "gone", 0, undefined],
    ["no leaf", ENTRIES, null, 0, undefined],
    ["entries that are not a list", { a: 1 }, "n1", 0, undefined],
    ["a loop of parents", [msg("a", "b", "assistant"), msg("b", "a", "user")], "a", 0, "a"],
  ])("%s", (_name, entries, leaf, count, expected) => {
    expect(branchPoint(entries, leaf, count)).toBe(expected);
  });
});

describe("branching from a message", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function conversation(title?: string) {
    const agent = createFakeAgent();
    const host = recordingHost(title);
    const store = createRuntimeStore(host, LATEST, agent.native);
    const runtime = createRuntime(store, "/p");
    agent.handlers.set("get_state", () => ({ sessionFile: "/s/old.jsonl", autoCompactionEnabled: true }));
    agent.handlers.set("get_entries", () => ({ entries: ENTRIES, leafId: "n1" }));
    await startRuntime(store, runtime);
    setActiveRuntime(store, runtime);
    dispatchToRuntime(store, runtime, {
      type: "load",
      messages: [
        { role: "user", content: "one" },
        { role: "assistant", content: [{ type: "text", text: "first" }] },
        { role: "user", content: "two" },
        { role: "assistant", content: [{ type: "text", text: "second" }] },
      ],
    });
    const answers = runtime.chat.items.filter((i) => i.kind === "assistant").map((i) => i.id);
    agent.sent.clear();
    return { agent, host, store, runtime, answers };
  }

  it("branches the session, names the branch and reloads it", async () => {
    const { agent, host, store, runtime, answers } = await conversation("Trip plan");
    let polls = 0;
    agent.handlers.set("get_state", () => {
      polls += 1;
      return { sessionFile: polls >= 3 ? "/s/new.jsonl" : "/s/old.jsonl", autoCompactionEnabled: true };
    });
    const done = branchFromMessage(store, answers[0] ?? "");
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(agent.requests("rt1", "prompt")[0]?.message).toBe("/branch a2");
    expect(agent.requests("rt1", "set_session_name")[0]?.name).toBe("Trip plan (branch)");
    expect(agent.requests("rt1", "get_messages")).toHaveLength(1);
    expect(runtime.sessionFile).toBe("/s/new.jsonl");
    expect(host.calls.filter((c) => c.startsWith("sessions") || c.startsWith("history"))).toEqual([
      "sessions /p",
      "history /s/new.jsonl",
    ]);
  });

  it("fails with a timeout notice when the session file never changes", async () => {
    const { agent, store, runtime, answers } = await conversation();
    const done = branchFromMessage(store, answers[1] ?? "");
    await vi.advanceTimersByTimeAsync(BRANCH_POLL_TRIES * 100 + 500);
    await done;
    expect(agent.requests("rt1", "get_state")).toHaveLength(BRANCH_POLL_TRIES);
    expect(agent.requests("rt1", "prompt")[0]?.message).toBe("/branch n1");
    expect(runtime.chat.items.at(-1)).toMatchObject({ kind: "notice", level: "error", text: "Could not create the branch: timeout" });
  });

  it("fails with the untitled text when the path has too few answers", async () => {
    const { agent, store, runtime, answers } = await conversation();
    agent.handlers.set("get_entries", () => ({ entries: ENTRIES.slice(0, 2), leafId: "a1" }));
    await branchFromMessage(store, answers[0] ?? "");
    expect(runtime.chat.items.at(-1)).toMatchObject({ text: "Could not create the branch: Untitled chat" });
  });

  it.each([
    ["an unknown item", (_: unknown) => undefined, "nope"],
    ["a running conversation", (r: { chat: { running: boolean } }) => (r.chat = { ...r.chat, running: true }), undefined],
    ["a crashed conversation", (r: { crashed: string | null }) => (r.crashed = "gone"), undefined],
    ["a starting conversation", (r: { starting: boolean }) => (r.starting = true), undefined],
  ])("does nothing for %s", async (_name, change, itemId) => {
    const { agent, store, runtime, answers } = await conversation();
    change(runtime as never);
    await branchFromMessage(store, itemId ?? answers[0] ?? "");
    await settle();
    expect(agent.requests("rt1")).toEqual([]);
  });
});
