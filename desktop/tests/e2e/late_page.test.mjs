// A page that takes its events late: a child floods it with numbered lines while the page is
// blocked and then busy most of the time, and a frame keeps trying to fetch the events for
// itself. Every line arrives once and in order, the exit last, and the frame gets nothing.

import assert from "node:assert/strict";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";

import { Session, makeEnvironment, tempFolder, until } from "./driver.mjs";

const LINES = 1200;
const BYTES = 40_000;  // 48 MB in all, more than the app lets wait for the page at once

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures");

// Asks for the page's events the way the page does, with every token it could come by.
const THIEF = `<!doctype html><html><body><script>
let taken = 0, refused = 0;
const tries = [{}, { headers: { "X-Zandrel-Token": "0".repeat(64) } }];
const steal = () => Promise.all(tries.map((init) =>
  fetch("zandrel://localhost/events", init).then(
    (response) => response.text().then((text) => { if (text.length > 0) taken++; else refused++; }),
    () => refused++)));
const until = Date.now() + 6000;
const round = () => Date.now() > until
  ? parent.postMessage({ thief: true, taken, refused }, "*")
  : steal().then(() => setTimeout(round, 20));
round();
</script></body></html>`;

// Starts the fixture's agent, then keeps the page from taking anything for `blockMs` before it
// runs `then`.
async function startWhileBlocked(session, project, agent, blockMs, then) {
  const start = await session.invoke("agent_start", { agent, generation: 1, cwd: project, permissionMode: "auto", language: null });
  assert.equal(start.ok, true, JSON.stringify(start));
  await session.execute(`const end = performance.now() + ${blockMs}; while (performance.now() < end) {} ${then}`);
}

describe("a page that takes its events late", () => {
  let session;
  let server;
  let project;

  before(async () => {
    server = createServer((request, response) => {
      response.writeHead(200, { "content-type": "text/html" });
      response.end(THIEF);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    project = tempFolder("zandrel-e2e-late-");
    session = await Session.start(makeEnvironment(), {
      ZANDREL_CLI: join(fixtures, "long_lines_agent.sh"),
      ZANDREL_NODE: "/bin/sh",
      FIXTURE_LINES: String(LINES),
      FIXTURE_BYTES: String(BYTES),
    });
    await until("the page's bridge", () => session.execute("return typeof window.__ZANDREL__ === 'object'"), 30_000);
  });

  after(async () => {
    await session?.end();
    server?.close();
  });

  it("gets every line once and in order, the exit last, and a frame gets none of them", async () => {
    const listening = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.late = { lines: 0, wrong: [], exits: 0, afterExit: 0, thief: null };
       window.addEventListener("message", (event) => { if (event.data && event.data.thief) window.late.thief = event.data; });
       const frame = document.createElement("iframe");
       frame.src = arguments[0];
       document.body.appendChild(frame);
       window.__ZANDREL__.listen("agent", (event) => {
         const p = event.payload;
         if (window.late.exits > 0) window.late.afterExit++;
         if (p.kind === "exit") { window.late.exits++; return; }
         const n = p.kind === "line" ? JSON.parse(p.data).n : null;
         if (n === window.late.lines + 1) window.late.lines++;
         else if (window.late.wrong.length < 5) window.late.wrong.push([window.late.lines, p.kind, n]);
       }).then(() => done(true), (e) => done(String(e)));`,
      [`http://127.0.0.1:${server.address().port}/thief`],
    );
    assert.equal(listening, true);
    // The page takes nothing for two seconds, then is busy 30 ms of every 40.
    await startWhileBlocked(session, project, "late", 2000,
      "window.busy = setInterval(() => { const stop = performance.now() + 30; while (performance.now() < stop) {} }, 40);");
    const late = () => session.execute("return window.late");
    await until("every line", async () => {
      const seen = await late();
      return seen.lines === LINES || seen.wrong.length > 0;
    }, 180_000);
    assert.deepEqual((await late()).wrong, []);
    assert.deepEqual(await session.invoke("agent_stop", { agent: "late" }), { ok: true, value: null });
    await until("the exit", async () => (await late()).exits === 1, 20_000);
    await until("the frame's report", async () => (await late()).thief !== null, 20_000);
    await session.execute("clearInterval(window.busy)");
    const seen = await late();
    assert.equal(seen.lines, LINES);
    assert.equal(seen.exits, 1);
    assert.equal(seen.afterExit, 0);
    assert.equal(seen.thief.taken, 0, JSON.stringify(seen.thief));
    assert.ok(seen.thief.refused > 0, JSON.stringify(seen.thief));
  });
});

// Many short lines to a listener that takes a while for each: a batch is handed on in several
// tasks, and whatever the page's own code does meanwhile (here it says, again and again, that it
// took its events) every line still arrives once and in order.
describe("a batch too large for one task", () => {
  const MANY = 20_000;
  let session;
  let project;

  before(async () => {
    project = tempFolder("zandrel-e2e-slices-");
    session = await Session.start(makeEnvironment(), {
      ZANDREL_CLI: join(fixtures, "long_lines_agent.sh"),
      ZANDREL_NODE: "/bin/sh",
      FIXTURE_LINES: String(MANY),
      FIXTURE_BYTES: "40",
    });
    await until("the page's bridge", () => session.execute("return typeof window.__ZANDREL__ === 'object'"), 30_000);
  });

  after(async () => {
    await session?.end();
  });

  it("is handed on in slices, each line once and in order", async () => {
    const listening = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.sliced = { lines: 0, wrong: [], exits: 0, slices: 0, work: 0 };
       window.addEventListener("zandrel:events", (event) => { if (event.detail === null) window.sliced.slices++; });
       window.__ZANDREL__.listen("agent", (event) => {
         const p = event.payload;
         if (p.kind === "exit") { window.sliced.exits++; return; }
         for (let k = 0; k < 20_000; k++) window.sliced.work += k % 7;
         const n = p.kind === "line" ? JSON.parse(p.data).n : null;
         if (n === window.sliced.lines + 1) window.sliced.lines++;
         else if (window.sliced.wrong.length < 5) window.sliced.wrong.push([window.sliced.lines, p.kind, n]);
       }).then(() => done(true), (e) => done(String(e)));`,
    );
    assert.equal(listening, true);
    // Blocked for a second, the page is then given a large batch; its own code claims all along
    // that it took its events.
    await startWhileBlocked(session, project, "slices", 1000,
      `window.claims = setInterval(() => window.dispatchEvent(new CustomEvent("zandrel:events-taken")), 1);`);
    const seen = () => session.execute("return window.sliced");
    await until("every line", async () => {
      const now = await seen();
      return now.lines === MANY || now.wrong.length > 0;
    }, 120_000);
    assert.deepEqual(await session.invoke("agent_stop", { agent: "slices" }), { ok: true, value: null });
    await until("the exit", async () => (await seen()).exits === 1, 20_000);
    await session.execute("clearInterval(window.claims)");
    const final = await seen();
    assert.deepEqual(final.wrong, []);
    assert.equal(final.lines, MANY);
    assert.equal(final.exits, 1);
    assert.ok(final.slices > 0, "no batch was handed on in slices");
  });
});
