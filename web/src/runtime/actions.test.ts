import { afterEach, describe, expect, it, vi } from "vitest";
import { noticesOf, startedRuntimes } from "./testing/fake_agent";
import { createRuntime, startRuntime } from "./store";
import { conversationActions, isPlanMode } from "./actions";

async function workspace(count = 1) {
  const setup = await startedRuntimes(count);
  const notices = (index = 0) => (setup.runtimes[index] === undefined ? [] : noticesOf(setup.runtimes[index]));
  return { ...setup, actions: conversationActions(setup.store), notices };
}

const dialog = (id: string, timeout?: number) => ({
  type: "extension_ui_request",
  id,
  method: "confirm",
  title: "Sure?",
  ...(timeout === undefined ? {} : { timeout }),
});

describe("actions on the active conversation", () => {
  afterEach(() => vi.useRealTimers());

  it("do nothing without an active runtime", async () => {
    const { agent, store, actions } = await workspace();
    store.activeId = null;
    await actions.send("hi");
    await actions.stop();
    await actions.compact();
    actions.answerDialog("d1", { confirmed: true });
    expect(agent.requests("rt1")).toEqual([]);
  });

  it.each([
    ["stop", "abort", "warning"],
    ["compact", "compact", "error"],
    ["togglePlan", "prompt", "error"],
  ] as const)("%s (%s) reports a failure as a %s notice", async (action, type, level) => {
    const { agent, actions, notices } = await workspace();
    agent.handlers.set(type, () => {
      throw "refused";
    });
    await actions[action]();
    expect(notices()).toEqual([`${level}: refused`]);
  });

  it("waits for a compaction that takes minutes, and stops waiting only after its own limit", async () => {
    const { agent, actions, notices } = await workspace();
    vi.useFakeTimers();
    agent.handlers.set("compact", () => new Promise((resolve) => setTimeout(resolve, 5 * 60_000)));
    const done = actions.compact();
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    await done;
    expect(notices()).toEqual([]);
    expect(agent.requests("rt1", "get_session_stats")).toHaveLength(1);
    agent.handlers.set("compact", () => new Promise(() => undefined));
    const stuck = actions.compact();
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    await stuck;
    expect(notices()).toEqual(["error: the agent did not answer in time"]);
  });

  it.each([
    { text: "/permissions auto", mode: "auto" },
    { text: " /permissions  accept-edits ", mode: "accept-edits" },
  ])("$text from the composer changes the shown and the latest mode, for every conversation", async ({ text, mode }) => {
    const { agent, host, store, actions } = await workspace(2);
    expect(await actions.send(text)).toBe(true);
    expect(store.latest.permissionMode).toBe(mode);
    expect(host.calls).toContain(`mode ${mode}`);
    for (const id of ["rt1", "rt2"]) expect(agent.requests(id, "prompt").map((r) => r.message)).toEqual([`/permissions ${mode}`]);
  });

  it("tells the composer whether the agent took the message", async () => {
    const { agent, actions, store } = await workspace();
    agent.delays.answer = 10;
    expect(await actions.send("hello")).toBe(true);
    agent.handlers.set("prompt", () => {
      throw "the agent is busy";
    });
    expect(await actions.send("again")).toBe(false);
    store.activeId = null;
    expect(await actions.send("nobody")).toBe(false);
  });

  it("stopping a run gives the messages that waited back to the composer, pictures included", async () => {
    const { agent, host, runtimes, actions } = await workspace();
    agent.delays.answer = 10;
    const image = [{ type: "image" as const, data: "QUFB", mimeType: "image/png" }];
    agent.emit("rt1", { type: "agent_start" });
    const queue: string[] = [];
    agent.handlers.set("prompt", (r) => {
      queue.push(String(r.message));
      agent.emit("rt1", { type: "queue_update", steering: [], followUp: [...queue] });
    });
    await actions.send("look", image);
    await actions.send("then this");
    agent.handlers.set("abort", () => {
      agent.emit("rt1", { type: "queue_update", steering: [], followUp: [] });
      agent.emit("rt1", { type: "agent_settled" });
    });
    await actions.stop();
    expect(runtimes[0]!.chat.running).toBe(false);
    expect(host.reused).toEqual([{ text: "look\n\nthen this", images: image }]);
  });

  it("toggles plan mode with a /plan prompt, shown by the status key", async () => {
    const { agent, runtimes, actions } = await workspace();
    await actions.togglePlan();
    expect(agent.requests("rt1", "prompt").map((r) => r.message)).toEqual(["/plan"]);
    agent.emit("rt1", { type: "extension_ui_request", id: "s", method: "setStatus", statusKey: "zandrel-plan", statusText: "on" });
    expect(isPlanMode(runtimes[0]!.chat)).toBe(true);
  });

  it("chooses a model from the answer, else the chosen record, and takes new levels", async () => {
    const { agent, runtimes, actions, notices } = await workspace();
    agent.handlers.set("set_model", () => ({ id: "m9", provider: "q", name: "Nine" }));
    agent.handlers.set("get_available_thinking_levels", () => ({ levels: ["off", "low", "high"] }));
    await actions.chooseModel({ id: "m9", provider: "q" });
    expect(agent.requests("rt1", "set_model")[0]).toMatchObject({ provider: "q", modelId: "m9" });
    expect(runtimes[0]).toMatchObject({ model: { name: "Nine" }, thinkingLevels: ["off", "low", "high"] });
    agent.handlers.set("set_model", () => undefined);
    agent.handlers.set("get_available_thinking_levels", () => ({ levels: [] }));
    await actions.chooseModel({ id: "m1", provider: "p", name: "Picked" });
    expect(runtimes[0]).toMatchObject({ model: { name: "Picked" }, thinkingLevels: ["off", "low", "high"] });
    agent.handlers.set("set_model", () => {
      throw "needs a plan";
    });
    await actions.chooseModel({ id: "m2", provider: "p" });
    expect(runtimes[0]?.model?.name).toBe("Picked");
    expect(notices()).toEqual(["error: needs a plan"]);
  });

  it("keeps a chosen thinking level shown even when the agent refuses it", async () => {
    const { agent, runtimes, actions, notices } = await workspace();
    agent.handlers.set("set_thinking_level", () => {
      throw "not supported";
    });
    await actions.chooseThinkingLevel("high");
    expect(runtimes[0]?.thinkingLevel).toBe("high");
    expect(notices()).toEqual(["error: not supported"]);
  });

  it("answers a dialog at once and cancels an unanswered one after its time-out", async () => {
    vi.useFakeTimers();
    const { agent, store, runtimes, actions } = await workspace();
    agent.emit("rt1", dialog("d1", 5000));
    agent.emit("rt1", dialog("d2", 5000));
    expect(store.dialogTimers.size).toBe(2);
    actions.answerDialog("d1", { confirmed: true });
    expect(store.dialogTimers.size).toBe(1);
    await vi.advanceTimersByTimeAsync(4999);
    expect(agent.requests("rt1", "extension_ui_response")).toEqual([{ type: "extension_ui_response", id: "d1", confirmed: true }]);
    await vi.advanceTimersByTimeAsync(1);
    expect(agent.requests("rt1", "extension_ui_response")[1]).toEqual({ type: "extension_ui_response", id: "d2", cancelled: true });
    expect(runtimes[0]?.chat.dialogs).toEqual([]);
    expect(store.dialogTimers.size).toBe(0);
  });
});

describe("actions on every conversation", () => {
  it("tells live runtimes the new permission mode and reports a refusal in that one", async () => {
    const { agent, store, runtimes, actions, notices } = await workspace(3);
    runtimes[2]!.crashed = "gone";
    agent.emit("rt2", { type: "agent_start" });
    agent.handlers.set("prompt", (_request, id) => {
      if (id === "rt2") throw "Agent is already processing";
    });
    await actions.permissionMode("auto");
    expect([1, 2, 3].map((n) => agent.requests(`rt${n}`, "prompt").map((r) => [r.message, r.streamingBehavior]))).toEqual([
      [["/permissions auto", undefined]],
      [["/permissions auto", undefined]],
      [],
    ]);
    expect([notices(0), notices(1)]).toEqual([[], ["error: Agent is already processing"]]);
    expect(store.latest.permissionMode).toBe("auto");
    const later = createRuntime(store, "/q");
    await startRuntime(store, later);
    expect(agent.starts.at(-1)?.options.permissionMode).toBe("auto");
    expect(agent.prefs).toEqual([]);
  });

  it("restarts idle runtimes on their own sessions in the new language and leaves busy ones alone", async () => {
    const { agent, host, store, runtimes, actions } = await workspace(4);
    agent.emit("rt2", { type: "agent_start" });
    agent.emit("rt3", dialog("d"));
    runtimes[3]!.crashed = "";
    await actions.language("fr");
    expect(host.calls).toContain("language fr");
    expect(agent.prefs).toEqual([{ language: "fr", permissionMode: null }]);
    expect(agent.starts.map((s) => [s.agent, s.options.language])).toEqual([["rt1", "fr"]]);
    expect(agent.requests("rt1", "switch_session")).toEqual([]);
    expect(store.latest.language).toBe("fr");
  });

  it("restarts a resumed idle runtime on its session file", async () => {
    const { agent, runtimes, actions } = await workspace(2);
    runtimes[0]!.crashed = "x";
    runtimes[1]!.sessionFile = "/s/1.jsonl";
    await actions.providerKeysChanged();
    expect(agent.starts.map((s) => s.agent)).toEqual(["rt2"]);
    expect(agent.requests("rt2", "switch_session")[0]?.sessionPath).toBe("/s/1.jsonl");
  });

  it("signs out: every agent stops, every timer goes, then the sign-in screen", async () => {
    const { agent, host, store, actions } = await workspace(2);
    agent.emit("rt1", dialog("d", 60_000));
    await actions.signOut();
    expect([store.runtimes.size, store.activeId, store.dialogTimers.size, store.signatures.size]).toEqual([0, null, 0, 0]);
    expect(agent.stops.sort()).toEqual(["rt1", "rt2"]);
    expect(agent.signOuts).toEqual(["en"]);
    expect(host.calls.at(-1)).toBe("signed out");
  });
});
