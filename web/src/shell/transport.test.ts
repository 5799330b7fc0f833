import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedFake as fake } from "./testing/fake_native";
import { createAgentTransport, type TransportEvent } from "./transport";

vi.mock("./native", async () => {
  const m = await import("./testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

beforeEach(() => fake.reset());

describe("AgentTransport", () => {
  it("sends its id with each of the three commands", async () => {
    const t = createAgentTransport("rt7");
    await t.start(3, { cwd: "/p", permissionMode: "ask" });
    await t.start(4, { cwd: "/p", permissionMode: "auto", language: "pt-BR" });
    await t.send('{"type":"abort","id":"w1"}');
    await t.stop();
    expect(fake.calls).toEqual([
      { command: "agent_start", args: { agent: "rt7", generation: 3, cwd: "/p", permissionMode: "ask", language: null } },
      { command: "agent_start", args: { agent: "rt7", generation: 4, cwd: "/p", permissionMode: "auto", language: "pt-BR" } },
      { command: "agent_send", args: { agent: "rt7", line: '{"type":"abort","id":"w1"}' } },
      { command: "agent_stop", args: { agent: "rt7" } },
    ]);
  });

  it("hands on only the events of its own id", async () => {
    const first: [number, TransportEvent][] = [];
    const second: [number, TransportEvent][] = [];
    await createAgentTransport("rt1").listen((g, e) => first.push([g, e]));
    const stop = await createAgentTransport("rt2").listen((g, e) => second.push([g, e]));

    fake.emit("agent", { agent: "rt2", generation: 5, kind: "line", data: '{"type":"agent_start"}', code: null });
    fake.emit("agent", { agent: "rt2", generation: 5, kind: "exit", data: "boom", code: 1 });
    fake.emit("agent", { agent: "", generation: 5, kind: "line", data: "{}", code: null }); // sign-in output
    fake.emit("agent", { agent: "rt2", generation: 5, kind: "bogus", data: "", code: null });
    fake.emit("agent", null);

    expect(first).toEqual([]);
    expect(second).toEqual([
      [5, { kind: "line", data: '{"type":"agent_start"}', code: null }],
      [5, { kind: "exit", data: "boom", code: 1 }],
    ]);
    stop();
    fake.emit("agent", { agent: "rt2", generation: 6, kind: "line", data: "{}", code: null });
    expect(second).toHaveLength(2);
  });

  it("passes a failed start on unchanged", async () => {
    fake.answers.set("agent_start", () => {
      throw "not a folder: /gone";
    });
    await expect(createAgentTransport("rt1").start(1, { cwd: "/gone", permissionMode: "ask" })).rejects.toBe(
      "not a folder: /gone",
    );
  });
});
