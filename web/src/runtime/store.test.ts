import { describe, expect, it } from "vitest";
import { createFakeAgent, eventually, LATEST, noticesOf, recordingHost, settle, type Request } from "./testing/fake_agent";
import { runtimeSignature, setActiveRuntime } from "./registry";
import { sendPrompt } from "./send";
import { createRuntime, createRuntimeStore, disposeRuntime, startEnded, startRuntime } from "./store";
import { dispatchToRuntime } from "./dispatch";

function setup(title?: string) {
  const agent = createFakeAgent();
  const host = recordingHost(title);
  const store = createRuntimeStore(host, LATEST, agent.native);
  return { agent, host, store };
}

const streamingText = (delta: string) => ({
  type: "message_update",
  assistantMessageEvent: { type: "text_delta", contentIndex: 0, delta },
});

describe("starting a runtime", () => {
  it("numbers runtimes per store and starts none of them", () => {
    const { agent, store } = setup();
    const a = createRuntime(store, "/p");
    const b = createRuntime(store, "/q", "/s/b.jsonl");
    expect([a.id, b.id, a.draft, b.draft, b.sessionFile]).toEqual(["rt1", "rt2", true, false, "/s/b.jsonl"]);
    expect(agent.starts).toEqual([]);
    expect(createRuntime(createRuntimeStore(recordingHost(), LATEST, agent.native), "/p").id).toBe("rt1");
  });

  it("resumes a saved session and loads its state with the latest settings", async () => {
    const { agent, store } = setup();
    agent.handlers.set("get_state", () => ({
      model: { id: "m2", provider: "p", name: "Two" },
      thinkingLevel: "high",
      sessionFile: "/s/real.jsonl",
      autoCompactionEnabled: false,
    }));
    agent.handlers.set("get_messages", () => ({ messages: [{ role: "user", content: "hello", timestamp: 1 }] }));
    const runtime = createRuntime(store, "/p");
    store.latest.permissionMode = "auto";
    store.latest.language = "de";
    await startRuntime(store, runtime, "/s/given.jsonl");
    await settle();
    expect(agent.starts[0]?.options).toEqual({ cwd: "/p", permissionMode: "auto", language: "de" });
    expect(agent.requests("rt1").map((r) => r.type)).toEqual([
      "switch_session",
      "get_messages",
      "get_state",
      "set_auto_compaction",
      "get_available_models",
      "get_available_thinking_levels",
      "get_commands",
      "get_session_stats",
    ]);
    expect(agent.requests("rt1", "switch_session")[0]?.sessionPath).toBe("/s/given.jsonl");
    expect(runtime).toMatchObject({
      sessionFile: "/s/real.jsonl",
      draft: false,
      starting: false,
      crashed: null,
      model: { id: "m2", provider: "p", name: "Two" },
      thinkingLevel: "high",
      thinkingLevels: ["off", "medium"],
      slashCommands: [{ name: "plan", description: "Plan mode", source: "builtin" }],
      contextStats: { tokens: 10, contextWindow: 1000, percent: 1, toolCalls: 2, totalMessages: 4 },
    });
    expect(runtime.models).toHaveLength(1);
    expect(runtime.chat.items.map((i) => i.kind)).toEqual(["user"]);
  });

  it.each([
    ["the models fail", "get_available_models", "no models here"],
    ["the state fails", "get_state", "state broke"],
  ])("is left crashed when %s", async (_name, type, message) => {
    const { agent, store } = setup();
    agent.handlers.set(type, () => {
      throw message;
    });
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    expect(runtime.crashed).toBe(message);
    expect(runtime.starting).toBe(false);
  });

  it("shrugs off failing levels, commands and stats", async () => {
    const { agent, store } = setup();
    for (const type of ["get_available_thinking_levels", "get_commands", "get_session_stats", "set_auto_compaction"]) {
      agent.handlers.set(type, () => {
        throw "nope";
      });
    }
    agent.handlers.set("get_state", () => ({ autoCompactionEnabled: "yes" }));
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    await settle();
    expect(runtime.crashed).toBeNull();
    expect([runtime.thinkingLevels, runtime.slashCommands, runtime.contextStats, runtime.sessionFile]).toEqual([[], [], null, undefined]);
    expect(runtime.thinkingLevel).toBe("off");
  });

  it("reports a process that cannot start", async () => {
    const { agent, store } = setup();
    agent.startFailure = "node not found";
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    expect(runtime.crashed).toBe("node not found");
  });

  it("revives a crashed runtime under its id with a fresh chat that keeps the capabilities", async () => {
    const { agent, store } = setup();
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    agent.emit("rt1", { type: "agent_start" });
    agent.emit("rt1", {
      type: "extension_ui_request",
      method: "setStatus",
      statusKey: "zandrel-capabilities",
      statusText: JSON.stringify({ platform: "linux", shell: "bash", tools: [], mcp: [] }),
    });
    runtime.pendingSends = [{ text: "held" }];
    agent.exit("rt1", 1, "");
    expect(runtime.crashed).toBe("exit 1");
    await startRuntime(store, runtime);
    expect(runtime).toMatchObject({ id: "rt1", crashed: null, pendingSends: [] });
    expect(runtime.chat.items).toEqual([]);
    expect(runtime.chat.capabilities?.platform).toBe("linux");
  });

  it("lets a restart that overtakes a start end healthy", async () => {
    const { store } = setup();
    const runtime = createRuntime(store, "/p");
    const first = startRuntime(store, runtime);
    const second = startRuntime(store, runtime);
    await Promise.all([first, second]);
    expect([runtime.crashed, runtime.starting]).toEqual([null, false]);
  });
});

describe("the agent's exit", () => {
  it.each([
    [2, "Traceback: boom", "Traceback: boom"],
    [3, "", "exit 3"],
    [null, "", ""],
  ])("code %s with stderr %j leaves the reason %j", async (code, stderr, reason) => {
    const { agent, store } = setup();
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    runtime.pendingSends = [{ text: "held" }];
    agent.emit("rt1", { type: "agent_start" });
    agent.emit("rt1", {
      type: "tool_execution_start",
      toolCallId: "c1",
      toolName: "bash",
      args: { command: "sleep 9" },
    });
    agent.exit("rt1", code, stderr);
    expect(runtime.crashed).toBe(reason);
    // A conversation in the background keeps what it held for its next start.
    expect(runtime.pendingSends).toEqual([{ text: "held" }]);
    expect(runtime.chat.running).toBe(false);
    const tools = runtime.chat.items.flatMap((i) => (i.kind === "assistant" ? i.blocks : []));
    expect(tools.every((b) => b.kind !== "tool" || b.status === "error")).toBe(true);
  });
});

describe("the in-app browser tool", () => {
  const end = (result: unknown, isError = false) => ({
    type: "tool_execution_end",
    toolCallId: "b1",
    toolName: "browser_open",
    isError,
    result,
  });
  it.each([
    ["a page", end({ details: { kind: "browser_open", path: "/p/index.html" } }), ["page /p/index.html"]],
    ["an address", end({ details: { kind: "browser_open", path: "", url: "http://localhost:3000" } }), ["navigate http://localhost:3000"]],
    ["a failed step", end({ details: { kind: "browser_open", url: "http://x" } }, true), []],
    ["other details", end({ details: { kind: "other", url: "http://x" } }), []],
    ["no details", end({ content: [] }), []],
  ])("opens for %s of the active runtime", async (_name, record, expected) => {
    const { agent, host, store } = setup();
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    setActiveRuntime(store, runtime);
    agent.emit("rt1", record);
    expect(host.calls.filter((c) => /^(page|navigate) /.test(c))).toEqual(expected);
  });

  it("stays shut for a background runtime", async () => {
    const { agent, host, store } = setup();
    const background = createRuntime(store, "/p");
    setActiveRuntime(store, createRuntime(store, "/p"));
    await startRuntime(store, background);
    agent.emit("rt1", end({ details: { kind: "browser_open", url: "http://localhost:1" } }));
    expect(host.calls.filter((c) => c.startsWith("navigate"))).toEqual([]);
  });
});

describe("redrawing", () => {
  it("draws a background runtime only when its signature changes", async () => {
    const { agent, host, store } = setup();
    const background = createRuntime(store, "/p");
    const active = createRuntime(store, "/p");
    await startRuntime(store, background);
    await startRuntime(store, active);
    setActiveRuntime(store, active);
    agent.emit("rt1", { type: "agent_start" });
    agent.emit("rt1", { type: "message_start", message: { role: "assistant", content: [] } });
    await settle();
    host.calls.length = 0;
    for (const delta of ["a", "b", "c"]) agent.emit("rt1", streamingText(delta));
    expect(host.calls.filter((c) => c === "draw")).toEqual([]);
    agent.emit("rt2", { type: "agent_start" });
    agent.emit("rt2", streamingText("x"));
    agent.emit("rt2", streamingText("y"));
    expect(host.calls.filter((c) => c === "draw").length).toBe(3);
    agent.emit("rt1", { type: "agent_settled" });
    expect(host.calls.filter((c) => c === "draw").length).toBe(4);
  });

  it("draws a runtime left while it ran when its run ends", async () => {
    const { agent, host, store } = setup();
    const left = createRuntime(store, "/p");
    const other = createRuntime(store, "/p");
    await startRuntime(store, left);
    await startRuntime(store, other);
    setActiveRuntime(store, left);
    agent.emit("rt1", { type: "agent_start" });
    setActiveRuntime(store, other);
    await settle();
    host.calls.length = 0;
    agent.emit("rt1", { type: "agent_settled" });
    expect(host.calls.filter((c) => c === "draw").length).toBe(1);
  });

  it("writes the signature from the nine values", () => {
    const { store } = setup();
    const runtime = createRuntime(store, "/p", "/s/a.jsonl");
    runtime.starting = true;
    runtime.crashed = "";
    runtime.chat = { ...runtime.chat, running: true, sessionName: "Named", queued: [{ kind: "steer", text: "q" }] };
    expect(runtimeSignature(runtime)).toBe("1|1|1|0|0|1|/s/a.jsonl|Named|0");
  });

  it("refreshes usage, stats, memory, sessions and git when a run ends", async () => {
    const { agent, host, store } = setup();
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    agent.emit("rt1", { type: "agent_start" });
    host.calls.length = 0;
    const statsBefore = agent.requests("rt1", "get_session_stats").length;
    agent.emit("rt1", { type: "agent_settled" });
    expect(host.calls.filter((c) => c !== "draw")).toEqual(["usage", "memory", "sessions /p", "git /p"]);
    expect(agent.requests("rt1", "get_session_stats").length).toBe(statsBefore + 1);
  });
});

describe("disposing", () => {
  it("empties the active slot, stops the agent and drops later records", async () => {
    const { agent, host, store } = setup();
    const runtime = createRuntime(store, "/p");
    await startRuntime(store, runtime);
    setActiveRuntime(store, runtime);
    await disposeRuntime(store, runtime);
    expect([store.activeId, store.runtimes.size, agent.stops]).toEqual([null, 0, ["rt1"]]);
    host.calls.length = 0;
    dispatchToRuntime(store, runtime, { type: "notice", level: "info", text: "late" });
    expect(host.calls).toEqual([]);
  });
});

describe("with an agent that subscribes, starts and answers late", () => {
  function late() {
    const { agent, host, store } = setup();
    agent.delays = { listen: 5, start: 15, answer: 20 };
    return { agent, host, store, runtime: createRuntime(store, "/p") };
  }

  it("keeps the standard-error text of an agent that exits while the start waits", async () => {
    const { agent, store, runtime } = late();
    const start = startRuntime(store, runtime);
    await eventually(() => agent.requests("rt1", "get_state").length === 1);
    agent.exit("rt1", 1, "error: the model list is unreadable");
    await start;
    expect([runtime.crashed, runtime.starting]).toEqual(["error: the model list is unreadable", false]);
  });

  it("a start that ends lets its waiters go, healthy or crashed", async () => {
    const { agent, store, runtime } = late();
    const start = startRuntime(store, runtime);
    let ended = false;
    const waiting = startEnded(runtime).then(() => (ended = true));
    await eventually(() => agent.requests("rt1", "get_state").length === 1);
    expect(ended).toBe(false);
    await start;
    await waiting;
    expect([ended, runtime.starting, runtime.crashed]).toEqual([true, false, null]);
    await startEnded(runtime);
  });

  it.each([
    { what: "shown", active: true, reused: [{ text: "first\n\nsecond", images: [{ type: "image", data: "QQ==", mimeType: "image/png" }] }], pending: 0 },
    { what: "in the background", active: false, reused: [], pending: 2 },
  ])("messages held during a compaction survive the agent's exit ($what)", async ({ active, reused, pending }) => {
    const { agent, host, store, runtime } = late();
    await startRuntime(store, runtime);
    if (active) setActiveRuntime(store, runtime);
    agent.emit("rt1", { type: "compaction_start", reason: "threshold" });
    await sendPrompt(store, runtime, "first");
    await sendPrompt(store, runtime, "second", [{ type: "image", data: "QQ==", mimeType: "image/png" }]);
    agent.exit("rt1", 1, "killed");
    expect(host.reused).toEqual(reused);
    expect(runtime.pendingSends).toHaveLength(pending);
    expect(noticesOf(runtime).filter((n) => n.startsWith("error"))).toEqual([]);
  });

  it("sends the held messages of a background conversation after its restart, in order", async () => {
    const { agent, store, runtime } = late();
    await startRuntime(store, runtime);
    agent.emit("rt1", { type: "compaction_start", reason: "threshold" });
    await sendPrompt(store, runtime, "first");
    await sendPrompt(store, runtime, "second");
    agent.exit("rt1", 1, "killed");
    const prompts: string[] = [];
    agent.handlers.set("prompt", (r: Request) => {
      prompts.push(String(r.message));
      if (prompts.length === 1) agent.emit("rt1", { type: "agent_start" });
    });
    await startRuntime(store, runtime);
    await eventually(() => prompts.length === 2);
    expect(prompts).toEqual(["first", "second"]);
    expect(agent.requests("rt1", "prompt").map((r) => r.streamingBehavior)).toEqual([undefined, "followUp"]);
    expect(runtime.pendingSends).toEqual([]);
  });
});
