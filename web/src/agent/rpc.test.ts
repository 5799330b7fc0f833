import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentTransport, TransportListener } from "../shell/transport";
import { AgentError } from "./errors";
import { BASH_TIMEOUT_MS } from "./requests";
import { AgentRpcClient } from "./rpc";

type FakeTransport = AgentTransport & {
  sent: unknown[];
  starts: number[];
  stops: number;
  listeners: TransportListener[];
  listenCalls: number;
  failStart?: unknown;
  failSend?: unknown;
  emit(generation: number, kind: "line" | "invalid" | "exit", data: string, code?: number | null): void;
};

function fakeTransport(): FakeTransport {
  const t: FakeTransport = {
    id: "rt1",
    sent: [],
    starts: [],
    stops: 0,
    listeners: [],
    listenCalls: 0,
    async start(generation) {
      t.starts.push(generation);
      if (t.failStart !== undefined) throw t.failStart;
    },
    async send(line) {
      if (t.failSend !== undefined) throw t.failSend;
      t.sent.push(JSON.parse(line));
    },
    async stop() {
      t.stops += 1;
    },
    async listen(handler) {
      t.listenCalls += 1;
      t.listeners.push(handler);
      return () => {
        t.listeners = t.listeners.filter((h) => h !== handler);
      };
    },
    emit(generation, kind, data, code = null) {
      for (const h of t.listeners) h(generation, { kind, data, code });
    },
  };
  return t;
}

function setup() {
  const transport = fakeTransport();
  const records: unknown[] = [];
  const exits: unknown[] = [];
  const invalid: string[] = [];
  const client = new AgentRpcClient(transport, {
    onRecord: (r) => records.push(r),
    onExit: (e) => exits.push(e),
    onInvalid: (t) => invalid.push(t),
  });
  const answer = (id: string, extra: Record<string, unknown> = {}) =>
    transport.emit(client.currentGeneration(), "line", JSON.stringify({ type: "response", id, success: true, ...extra }));
  return { transport, client, records, exits, invalid, answer };
}

const opts = { cwd: "/p", permissionMode: "ask" };

async function rejection(promise: Promise<unknown>): Promise<AgentError> {
  try {
    await promise;
  } catch (e) {
    expect(e).toBeInstanceOf(AgentError);
    return e as AgentError;
  }
  throw new Error("the call did not fail");
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("AgentRpcClient", () => {
  it("fails calls at once before start and after stop, sending nothing", async () => {
    const { client, transport } = setup();
    const before = await rejection(client.call({ type: "get_state" }));
    expect([before.reason, before.message, before.name]).toEqual(["exited", "the agent is not running", "AgentError"]);
    await client.start(opts);
    await client.stop();
    expect((await rejection(client.call({ type: "abort" }))).message).toBe("the agent is not running");
    expect(transport.sent).toEqual([]);
    await client.notify({ type: "extension_ui_response", id: "d1", cancelled: true });
    expect(transport.sent).toEqual([]);
  });

  it("numbers calls w1, w2, ... across restarts and resolves by id in any order", async () => {
    const { client, transport, answer } = setup();
    await client.start(opts);
    const a = client.call({ type: "get_state" });
    const b = client.call({ type: "get_commands", id: "ignored" } as never);
    await Promise.resolve();
    expect(transport.sent).toEqual([
      { type: "get_state", id: "w1" },
      { type: "get_commands", id: "w2" },
    ]);
    answer("w2", { data: { commands: [] } });
    answer("w1", { data: { model: null } });
    await expect(b).resolves.toMatchObject({ id: "w2", data: { commands: [] } });
    await expect(a).resolves.toMatchObject({ id: "w1", data: { model: null } });

    await client.start(opts);
    void client.call({ type: "abort" }).catch(() => {});
    await Promise.resolve();
    expect(transport.sent.at(-1)).toEqual({ type: "abort", id: "w3" });
    expect(transport.listenCalls).toBe(1); // one subscription for the client's life
    expect(transport.starts).toEqual([1, 2]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["no error", {}, "the command failed"],
    ["an error text", { error: "No model selected" }, "No model selected"],
    ["a null error", { error: null }, "the command failed"],
    ["an error object", { error: { code: 7 } }, '{"code":7}'],
  ])("a response with success false and %s fails the call", async (_n, extra, message) => {
    const { client, answer } = setup();
    await client.start(opts);
    const call = client.call({ type: "compact" });
    answer("w1", { success: false, ...extra });
    const error = await rejection(call);
    expect([error.reason, error.message]).toEqual(["failed", message]);
  });

  it("times out after 30 s by default, 2 h for a user shell command, and passes a late answer to onRecord", async () => {
    const { client, records, answer } = setup();
    await client.start(opts);
    const quick = rejection(client.call({ type: "get_messages" }));
    const shell = client.call({ type: "bash", command: "make", excludeFromContext: false }, { id: "sh1", timeoutMs: BASH_TIMEOUT_MS });
    vi.advanceTimersByTime(29_999);
    answer("nobody"); // a response to no pending call is a record
    vi.advanceTimersByTime(1);
    const error = await quick;
    expect([error.reason, error.message]).toEqual(["timeout", "the agent did not answer in time"]);
    answer("w1");
    expect(records).toEqual([
      { type: "response", id: "nobody", success: true },
      { type: "response", id: "w1", success: true },
    ]);
    vi.advanceTimersByTime(BASH_TIMEOUT_MS - 30_001);
    answer("sh1", { data: { output: "ok", exitCode: 0 } });
    await expect(shell).resolves.toMatchObject({ id: "sh1", data: { exitCode: 0 } });
  });

  it("drops events of an old generation and reports the current process's exit", async () => {
    const { client, transport, exits, records } = setup();
    await client.start(opts);
    const old = rejection(client.call({ type: "get_state" }));
    await client.stop();
    expect((await old).message).toBe("the conversation was closed");
    await client.start(opts); // generation 3
    const waiting = rejection(client.call({ type: "get_state" }));

    transport.emit(1, "line", '{"type":"agent_start"}');
    transport.emit(1, "exit", "old stderr", 1);
    expect(records).toEqual([]);
    expect(exits).toEqual([]);
    expect(client.isRunning()).toBe(true);

    transport.emit(3, "exit", "fatal: no model", 2);
    const error = await waiting;
    expect([error.reason, error.message]).toEqual(["exited", "the agent stopped"]);
    expect(exits).toEqual([{ code: 2, stderr: "fatal: no model" }]);
    expect(client.isRunning()).toBe(false);
  });

  it("rejects waiting calls when restarted and when disposed", async () => {
    const { client, transport } = setup();
    await client.start(opts);
    const first = rejection(client.call({ type: "get_state" }));
    await client.start(opts);
    expect((await first).message).toBe("the conversation was restarted");
    const second = rejection(client.call({ type: "get_state" }));
    client.dispose();
    const error = await second;
    expect([error.reason, error.message]).toEqual(["exited", "closed"]);
    expect(transport.listeners).toEqual([]);
  });

  it("turns a failed start or send into a failed call", async () => {
    const { client, transport } = setup();
    transport.failStart = "not a folder: /p";
    const start = await rejection(client.start(opts));
    expect([start.reason, start.message, client.isRunning()]).toEqual(["failed", "not a folder: /p", false]);
    expect(client.currentGeneration()).toBe(1);

    transport.failStart = undefined;
    await client.start(opts);
    transport.failSend = new Error("the agent is not running: rt1");
    const send = await rejection(client.call({ type: "abort" }));
    expect([send.reason, send.message]).toEqual(["failed", "the agent is not running: rt1"]);
    vi.advanceTimersByTime(60_000); // the stopped timer fires nothing further
    await expect(client.notify({ type: "extension_ui_response", id: "1", value: "x" })).rejects.toThrow(
      "the agent is not running: rt1",
    );
  });

  it("refuses a second call under an id that is still waiting", async () => {
    const { client, answer } = setup();
    await client.start(opts);
    const first = client.call({ type: "abort_bash" }, { id: "sh9" });
    const error = await rejection(client.call({ type: "abort_bash" }, { id: "sh9" }));
    expect(error.reason).toBe("failed");
    answer("sh9");
    await expect(first).resolves.toMatchObject({ id: "sh9" });
  });

  it("subscribes once even when two starts overlap", async () => {
    const { client, transport } = setup();
    const a = client.start(opts).catch((e: AgentError) => e.message);
    const b = client.start(opts);
    await b;
    expect(await a).toBe("the conversation was restarted");
    expect(transport.listenCalls).toBe(1);
    expect(transport.starts).toEqual([2]);
    expect(client.isRunning()).toBe(true);
  });

  it("sends invalid lines and non-object records to onInvalid, cut to 200 characters", async () => {
    const { client, transport, invalid, records } = setup();
    await client.start(opts);
    const long = "x".repeat(500);
    transport.emit(1, "line", long);
    transport.emit(1, "line", "null");
    transport.emit(1, "line", "[1,2]");
    transport.emit(1, "line", "5");
    transport.emit(1, "invalid", "line is not valid UTF-8");
    transport.emit(1, "line", "😀".repeat(300));
    expect(invalid).toEqual(["x".repeat(200), "null", "[1,2]", "5", "line is not valid UTF-8", "😀".repeat(200)]);
    expect(records).toEqual([]);
  });

  it("notify sends the request unchanged, without an id", async () => {
    const { client, transport } = setup();
    await client.start(opts);
    await client.notify({ type: "extension_ui_response", id: "42", confirmed: true });
    expect(transport.sent).toEqual([{ type: "extension_ui_response", id: "42", confirmed: true }]);
  });
});
