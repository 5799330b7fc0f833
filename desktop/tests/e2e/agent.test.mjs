// An agent through the real window and the stand-in CLI: the page starts it, sends a prompt
// line, receives its `agent` events in order, stops it and receives its `exit`.

import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { Session, makeEnvironment, tempFolder, until } from "./driver.mjs";

describe("an agent started by the page", () => {
  let session;
  let project;

  before(async () => {
    const environment = makeEnvironment();
    project = tempFolder("zandrel-e2e-project-");
    session = await Session.start(environment, { ZANDREL_STANDIN_DELAY_MS: "0" });
    await until("the page's bridge", async () => await session.execute("return typeof window.__ZANDREL__ === 'object'"));
  });

  after(async () => {
    await session?.end();
  });

  // Kept as text in the page, so the members' order is the one the page received.
  const events = () => session.execute("return window.agentEvents").then((all) => all.map((text) => JSON.parse(text)));

  it("streams a prompt's records in order and ends with exit after agent_stop", async () => {
    const listening = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.agentEvents = [];
       window.__ZANDREL__.listen("agent", (event) => window.agentEvents.push(JSON.stringify(event.payload))).then(() => done(true), (e) => done(String(e)));`,
    );
    assert.equal(listening, true);
    const start = { agent: "rt1", generation: 4, cwd: project, permissionMode: "ask", language: null };
    assert.deepEqual(await session.invoke("agent_start", start), { ok: true, value: null });
    const prompt = JSON.stringify({ type: "prompt", id: "p1", message: "hello there" });
    assert.deepEqual(await session.invoke("agent_send", { agent: "rt1", line: prompt }), { ok: true, value: null });

    const records = () => events().then((all) => all.filter((e) => e.kind === "line").map((e) => JSON.parse(e.data)));
    await until("the end of the run", async () => (await records()).some((r) => r.type === "agent_end"), 20_000);
    const seen = await records();
    const types = seen.map((r) => r.type);
    const answered = seen.findIndex((r) => r.type === "response" && r.id === "p1");
    assert.ok(answered >= 0, types.join(","));
    assert.ok(types.indexOf("agent_start") < types.indexOf("agent_end"), types.join(","));

    assert.deepEqual(await session.invoke("agent_stop", { agent: "rt1" }), { ok: true, value: null });
    await until("the exit event", async () => (await events()).some((e) => e.kind === "exit"), 10_000);
    const all = await events();
    assert.equal(all.at(-1).kind, "exit");
    assert.equal(all.filter((e) => e.kind === "exit").length, 1);
    for (const e of all) {
      assert.deepEqual(Object.keys(e), ["agent", "generation", "kind", "data", "code"]);
      assert.equal(e.agent, "rt1");
      assert.equal(e.generation, 4);
    }
    assert.deepEqual(await session.invoke("agent_send", { agent: "rt1", line: "{}" }), {
      ok: false,
      error: "the agent is not running",
    });
  });
});
