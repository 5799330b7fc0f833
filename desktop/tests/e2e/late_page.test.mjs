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
    const start = await session.invoke("agent_start", { agent: "late", generation: 1, cwd: project, permissionMode: "auto", language: null });
    assert.equal(start.ok, true, JSON.stringify(start));
    // The page takes nothing for two seconds, then is busy 30 ms of every 40.
    await session.execute(
      `const end = performance.now() + 2000;
       while (performance.now() < end) {}
       window.busy = setInterval(() => { const stop = performance.now() + 30; while (performance.now() < stop) {} }, 40);`,
    );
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
