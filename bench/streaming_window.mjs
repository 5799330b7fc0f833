// Streaming in the real window: a 200 KB answer of the stand-in CLI ("stream 200 KB", deltas of
// a few words with no pause) (a) in an empty conversation and (b) after 100 earlier answers of
// 10 KB. Reports the time from the first delta to the whole answer drawn, deltas per second, the
// longest task handling agent events, the longest paced draw and the longest gap between frames
// (the honest bound on the longest main-thread task). Targets: (b)/(a) <= 1.2, longest task
// <= 50 ms in both.
//
// Run: desktop/tests/support/with-xvfb.sh node bench/streaming_window.mjs [build folder]
// (STREAM_RUNS sets the runs per case, median reported; STREAM_EARLIER the earlier answers; STREAM_KB
// the answer's size; STREAM_GAPS=1 lists the long frame gaps of each run; ZANDREL_APP another
// executable.)

import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const build = resolve(process.argv[2] ?? "build");
process.env.ZANDREL_APP ??= join(build, "app", "zandrel");
const { Session, makeEnvironment, sleep, until } = await import("../desktop/tests/e2e/driver.mjs");

const CLI = fileURLToPath(new URL("../agent-cli/src/bin.js", import.meta.url));
const RUNS = Number(process.env.STREAM_RUNS ?? "3");
const ANSWER_KB = Number(process.env.STREAM_KB ?? "200");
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

// In the page, from the first text delta until the answer is drawn and the run has been over for
// half a second (nothing before the stream counts): the deltas as they arrive; when the whole answer is drawn (the frame after the
// one at whose start the message no longer reports itself busy, once the answer has ended); the
// longest task handling a batch of agent events (its listeners and the microtasks they queue, the
// page's draws among them); the longest frame callback with its microtasks (the paced draws); and
// the longest time between two frames, which holds every task, style, layout and paint the main
// thread did in between.
// WebKitGTK has no "longtask" entries for a PerformanceObserver; when it does, they are used.
const PROBE = `
  const m = window.__bench = { deltas: 0, first: 0, lastDelta: 0, lastDrawn: 0, answered: false, ended: false, task: 0, draw: 0,
    frame: 0, frames: 0, gaps: [], longtask: null, inTask: false };
  const counting = () => m.first > 0 && !(m.ended && m.lastDrawn > 0);
  const types = (typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes) || [];
  if (types.includes("longtask")) {
    m.longtask = 0;
    new PerformanceObserver((list) => { for (const e of list.getEntries()) if (counting()) m.longtask = Math.max(m.longtask, e.duration); }).observe({ entryTypes: ["longtask"] });
  }
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((time) => {
    const begin = performance.now();
    // The page draws in the microtasks that its frame callbacks queue.
    try { callback(time); } finally { queueMicrotask(() => { if (counting()) m.draw = Math.max(m.draw, performance.now() - begin); }); }
  });
  const busy = () => {
    const messages = document.querySelectorAll(".msg-assistant");
    const last = messages[messages.length - 1];
    return last === undefined || last.getAttribute("aria-busy") === "true";
  };
  let lastFrame = 0;
  let drawnAt = 0;
  const frame = (now) => {
    if (counting()) {
      const gap = now - lastFrame;
      m.frames += 1;
      if (gap > m.frame) m.frame = gap;
      if (gap > 50) m.gaps.push([Math.round(lastFrame - m.first), Math.round(gap), m.deltas]);
      if (m.answered && m.lastDrawn === 0) {
        if (drawnAt > 0) m.lastDrawn = now;
        else if (!busy()) drawnAt = now;
      }
    }
    lastFrame = now;
    if (counting() || m.first === 0) raf(frame);
  };
  raf(frame);
  const done = arguments[arguments.length - 1];
  window.__ZANDREL__.listen("agent", (event) => {
    if (!m.inTask) {
      m.inTask = true;
      const begin = performance.now();
      queueMicrotask(() => {
        m.inTask = false;
        if (counting()) m.task = Math.max(m.task, performance.now() - begin);
      });
    }
    const data = event.payload.kind === "line" ? event.payload.data : "";
    // Read without parsing, so that the probe adds little to the tasks it measures.
    if (data.startsWith('{"type":"message_update"') && data.includes('"type":"text_delta"')) {
      const now = performance.now();
      if (m.first === 0) { m.first = now; lastFrame = now; }
      m.lastDelta = now;
      m.deltas += 1;
    } else if (data.startsWith('{"type":"message_end"')) {
      if (m.first > 0) m.answered = true;
    } else if (data.startsWith('{"type":"agent_end"')) {
      setTimeout(() => { m.ended = true; }, 500);
    }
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
    await until("the end of the stream", () => session.execute("return window.__bench.ended && window.__bench.lastDrawn > 0"), 60_000);
    const m = await session.execute("return window.__bench");
    const seconds = (m.lastDrawn - m.first) / 1000;
    if (process.env.STREAM_GAPS === "1") {
      process.stderr.write(`  gaps over 50 ms [ms after the first delta, gap ms, deltas by then]: ${JSON.stringify(m.gaps)}\n`);
    }
    return {
      seconds, deltas: m.deltas, rate: m.deltas / seconds, task: m.task, draw: m.draw, frame: m.frame, frames: m.frames,
      longtask: m.longtask, load: loadavg()[0],
    };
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
      `longest event task ${run.task.toFixed(0)} ms, longest draw ${run.draw.toFixed(0)} ms, ` +
      `longest frame gap ${run.frame.toFixed(0)} ms, ${run.frames} frames, load ${run.load.toFixed(1)}` +
      (run.longtask === null ? "" : `, longtask ${run.longtask.toFixed(0)} ms`));
    await sleep(500);
  }
  results[name] = Object.fromEntries(["seconds", "rate", "task", "draw", "frame", "load"].map((key) => [key, median(runs.map((x) => x[key]))]));
}
const [a, b] = Object.values(results);
console.log(`\nstreaming ${ANSWER_KB} KB in the window (median of ${RUNS}; targets: b/a <= 1.2, longest task <= 50 ms):`);
for (const [name, r] of Object.entries(results)) {
  console.log(`  ${name.padEnd(34)} first to last delta drawn ${r.seconds.toFixed(2)} s, ${Math.round(r.rate)} deltas/s, ` +
    `longest event task ${r.task.toFixed(0)} ms, longest draw ${r.draw.toFixed(0)} ms, longest frame gap ${r.frame.toFixed(0)} ms ` +
    `(load ${r.load.toFixed(1)})`);
}
console.log(`  b/a ${(b.seconds / a.seconds).toFixed(2)}`);
