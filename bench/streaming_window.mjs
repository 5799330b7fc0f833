// Streaming in the real window: a 200 KB answer of the stand-in CLI ("stream 200 KB", deltas of
// a few words with no pause) (a) in an empty conversation and (b) after 100 earlier answers of
// 10 KB. Reports the time from the first to the last delta drawn, deltas per second, the longest
// task handling agent events and the longest gap between frames. Targets: (b)/(a) <= 1.2,
// longest task <= 50 ms in both.
//
// Run: desktop/tests/support/with-xvfb.sh node bench/streaming_window.mjs [build folder]
// (STREAM_RUNS sets the runs per case, median reported; ZANDREL_APP another executable.)

import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const build = resolve(process.argv[2] ?? "build");
process.env.ZANDREL_APP ??= join(build, "app", "zandrel");
const { Session, makeEnvironment, sleep, until } = await import("../desktop/tests/e2e/driver.mjs");

const CLI = fileURLToPath(new URL("../agent-cli/src/bin.js", import.meta.url));
const RUNS = Number(process.env.STREAM_RUNS ?? "3");
const ANSWER_KB = 200;
const EARLIER = Number(process.env.STREAM_EARLIER ?? "100");
const EARLIER_KB = 10;

function signedInEnvironment(project) {
  const environment = makeEnvironment();
  const agent = environment.env.ZANDREL_CODING_AGENT_DIR;
  mkdirSync(agent, { recursive: true });
  const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
  writeFileSync(join(agent, "auth.json"), json({ token: "bench", account: "bench@zandrel.example", signedInAt: Date.now() }));
  writeFileSync(join(agent, "desktop.json"), json({ recent_projects: [project] }));
  writeFileSync(join(agent, "zandrel.json"), json({ language: "en", permissionMode: "accept-edits" }));
  return environment;
}

async function typeInto(session, selector, text) {
  const element = await session.cmd("POST", "/element", { using: "css selector", value: selector });
  await session.cmd("POST", `/element/${Object.values(element)[0]}/value`, { text });
}

const assistantCount = (session) => session.execute("return document.querySelectorAll('.msg-assistant').length");
const idle = (session) =>
  session.execute("return document.querySelector('.working') === null && document.querySelector('.msg-actions') !== null");

async function ask(session, prompt) {
  const before = await assistantCount(session);
  await typeInto(session, "textarea", `${prompt}\uE007`);
  await until("the answer", async () => (await assistantCount(session)) > before && (await idle(session)), 600_000);
}

// In the page: the agent's deltas as they arrive and the frame after each; the longest task
// that handles agent events (its listeners and the microtasks they queue, the draw included
// when drawing follows in the same task); and the longest time between two painted frames.
// WebKitGTK has no "longtask" entries for a PerformanceObserver; when it does, they are used.
const PROBE = `
  const m = window.__bench = { deltas: 0, first: 0, lastDrawn: 0, ended: false, task: 0, frame: 0, longtask: null, inTask: false };
  const types = (typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes) || [];
  if (types.includes("longtask")) {
    m.longtask = 0;
    new PerformanceObserver((list) => { for (const e of list.getEntries()) if (m.first > 0 && !m.ended) m.longtask = Math.max(m.longtask, e.duration); }).observe({ entryTypes: ["longtask"] });
  }
  let lastFrame = 0;
  const frame = (now) => {
    if (m.first > 0 && !m.ended && lastFrame > 0) m.frame = Math.max(m.frame, now - lastFrame);
    lastFrame = now;
    if (!m.ended) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const done = arguments[arguments.length - 1];
  window.__ZANDREL__.listen("agent", (event) => {
    if (!m.inTask) {
      m.inTask = true;
      const begin = performance.now();
      queueMicrotask(() => {
        m.inTask = false;
        if (m.first > 0 && !m.ended) m.task = Math.max(m.task, performance.now() - begin);
      });
    }
    if (event.payload.kind !== "line") return;
    const rec = JSON.parse(event.payload.data);
    if (rec.type === "message_update" && rec.assistantMessageEvent.type === "text_delta") {
      const now = performance.now();
      if (m.first === 0) m.first = now;
      m.deltas += 1;
      requestAnimationFrame(() => { m.lastDrawn = performance.now(); });
    }
    if (rec.type === "agent_end") setTimeout(() => { m.ended = true; }, 500);
  }).then(() => done(true), (e) => done(String(e)));
`;

async function measure(earlier) {
  const project = join(mkdtempSync(join(tmpdir(), "zandrel-bench-stream-")), "app");
  mkdirSync(project, { recursive: true });
  const session = await Session.start(signedInEnvironment(project), { ZANDREL_STANDIN_DELAY_MS: "0", ZANDREL_CLI: CLI });
  try {
    await until("the workspace", () => session.execute("return document.querySelector('.workspace-shell .sidebar') !== null"), 30_000);
    await session.execute(
      `const b = [...document.querySelectorAll(".folder-btn")].find((x) => x.title === arguments[0]); b.click();`,
      [project],
    );
    await until("the composer", () => session.execute("const box = document.querySelector('textarea'); return box !== null && !box.disabled"), 30_000);
    for (let i = 0; i < earlier; i += 1) {
      await ask(session, `stream ${EARLIER_KB} KB`);
      if ((i + 1) % 10 === 0) process.stderr.write(`  ${i + 1} earlier answers\n`);
    }
    const probe = await session.executeAsync(PROBE);
    if (probe !== true) throw new Error(`probe: ${probe}`);
    process.stderr.write(`  streaming ${ANSWER_KB} KB\n`);
    await ask(session, `stream ${ANSWER_KB} KB`);
    await until("the end of the stream", () => session.execute("return window.__bench.ended"), 60_000);
    const m = await session.execute("return window.__bench");
    const seconds = (m.lastDrawn - m.first) / 1000;
    return { seconds, deltas: m.deltas, rate: m.deltas / seconds, task: m.task, frame: m.frame, longtask: m.longtask };
  } finally {
    await session.end();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const results = {};
for (const [name, earlier] of [["a: empty conversation", 0], [`b: after ${EARLIER} answers of ${EARLIER_KB} KB`, EARLIER]]) {
  const runs = [];
  for (let r = 0; r < RUNS; r += 1) {
    const run = await measure(earlier);
    runs.push(run);
    console.log(`  ${name} run ${r + 1}: ${run.seconds.toFixed(2)} s, ${run.deltas} deltas, ${Math.round(run.rate)}/s, ` +
      `longest event task ${run.task.toFixed(0)} ms, longest frame gap ${run.frame.toFixed(0)} ms` +
      (run.longtask === null ? "" : `, longtask ${run.longtask.toFixed(0)} ms`));
    await sleep(500);
  }
  results[name] = {
    seconds: median(runs.map((x) => x.seconds)),
    rate: median(runs.map((x) => x.rate)),
    task: median(runs.map((x) => x.task)),
    frame: median(runs.map((x) => x.frame)),
  };
}
const [a, b] = Object.values(results);
console.log(`\nstreaming ${ANSWER_KB} KB in the window (median of ${RUNS}; targets: b/a <= 1.2, longest task <= 50 ms):`);
for (const [name, r] of Object.entries(results)) {
  console.log(`  ${name.padEnd(34)} first to last delta drawn ${r.seconds.toFixed(2)} s, ${Math.round(r.rate)} deltas/s, ` +
    `longest event task ${r.task.toFixed(0)} ms, longest frame gap ${r.frame.toFixed(0)} ms`);
}
console.log(`  b/a ${(b.seconds / a.seconds).toFixed(2)}`);
