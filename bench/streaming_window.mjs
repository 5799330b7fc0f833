// Streaming in the real window: a 200 KB answer of the stand-in CLI ("stream 200 KB", deltas of
// a few words with no pause) (a) in an empty conversation and (b) after 100 earlier answers of
// 10 KB. Reports the time from the first delta to the whole answer drawn, deltas per second, the
// longest task (the longest of those below and of the timers and answers to the page's calls), the
// longest task handling agent events, the longest paced draw, the longest frame task (a frame's
// callbacks with the style, layout and paint after them) and the longest gap between frames
// (which holds every task between two frames: the honest bound on the longest main-thread task).
// Targets: (b)/(a) <= 1.2, longest task <= 50 ms in both.
//
// Run: desktop/tests/support/with-xvfb.sh node bench/streaming_window.mjs [build folder]
// (STREAM_RUNS sets the runs per case, median reported; STREAM_EARLIER the earlier answers; STREAM_KB
// the answer's size; STREAM_GAPS=1 lists the long frame gaps of each run with what ran in them;
// STREAM_ONLY=a or b runs one case; ZANDREL_APP another executable; STREAM_LOG=file appends what the
// application printed, e.g. the engine's collector log with JSC_logGC=1; STREAM_CSS adds style rules
// before the stream, to measure what a rule costs.)

import { appendFileSync, mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const build = resolve(process.argv[2] ?? "build");
process.env.ZANDREL_APP ??= join(build, "app", "zandrel");
const { Session, makeEnvironment, sleep, until, tempFolder } = await import("../desktop/tests/e2e/driver.mjs");

const CLI = fileURLToPath(new URL("../agent-cli/src/bin.js", import.meta.url));
const RUNS = Number(process.env.STREAM_RUNS ?? "3");
const ANSWER_KB = Number(process.env.STREAM_KB ?? "200");
const EARLIER = Number(process.env.STREAM_EARLIER ?? "100");
const EARLIER_KB = 10;
const SHOW_GAPS = process.env.STREAM_GAPS === "1";
const ONLY = process.env.STREAM_ONLY ?? "";
const LOG = process.env.STREAM_LOG ?? "";
const CSS = process.env.STREAM_CSS ?? "";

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

// The measured answer is waited for through the probe: the checks above search the whole document,
// every 50 ms, which in a long conversation would add tasks that the window has not otherwise.
async function askMeasured(session, prompt) {
  await typeInto(session, "textarea", `${prompt}\uE007`);
  await until("the end of the stream", () => session.execute("return window.__bench.ended && window.__bench.lastDrawn > 0"), 600_000);
}

// In the page, from the first text delta until the answer is drawn and the run has been over for
// half a second (nothing before the stream counts): the deltas as they arrive; when the whole
// answer is drawn (the frame after the one at whose start the message no longer reports itself
// busy, once the answer has ended); the longest task handling a batch of agent events (its
// listeners and the microtasks they queue, the page's draws among them); the longest frame
// callback with its microtasks (the paced draws); and the longest time between two frames, which
// holds every task, style, layout and paint the main thread did in between.
// Each gap between frames is split into what ran in it: event tasks (their listeners: parsing the
// batch and the chat state's steps; then the microtasks they queued: the page's draws), frame
// callbacks (paced steps, throttled draws), timers, answers to the page's calls, the layout the
// page forced within them by reading scroll offsets or sizes, and the rest (style, layout and
// paint after the draws, other tasks, the wait for the next frame tick). With STREAM_GAPS=1 each
// gap over 50 ms is listed with that split, and after every draw the probe reads offsetHeight,
// so that the layout a draw leaves is counted apart from paint (this moves layout earlier, it
// adds none), and it times JSON parsing. "paint" is the time from a frame's last callback until a
// message posted then arrives, less the measured tasks that ran before it: the frame's style,
// layout and paint, and unmeasured tasks queued before the message.
// WebKitGTK has no "longtask" entries for a PerformanceObserver; when it does, they are used.
const PROBE = `
  const probeLayout = arguments[0];
  const m = window.__bench = { deltas: 0, first: 0, lastDelta: 0, lastDrawn: 0, answered: false, ended: false, task: 0, draw: 0, render: 0,
    other: 0, frame: 0, frames: 0, gaps: [], longtask: null, total: null };
  const counting = () => m.first > 0 && !(m.ended && m.lastDrawn > 0);
  const types = (typeof PerformanceObserver === "function" && PerformanceObserver.supportedEntryTypes) || [];
  if (types.includes("longtask")) {
    m.longtask = 0;
    new PerformanceObserver((list) => { for (const e of list.getEntries()) if (counting()) m.longtask = Math.max(m.longtask, e.duration); }).observe({ entryTypes: ["longtask"] });
  }
  // What ran since the last frame, in ms, and how often; "total" sums every counted gap.
  const parts = () => ({ events: 0, parse: 0, pageDraw: 0, frames: 0, frameCalls: 0, timers: 0, timerCalls: 0,
    answers: 0, answerCalls: 0, forced: 0, layout: 0, paint: 0, batchJson: 0, recordJson: 0 });
  let now_ = parts();
  m.total = Object.assign(parts(), { gap: 0 });
  // The time of the tasks measured below (events, timers, answers), so that a frame's task can leave
  // out those that ran before the message posted at its end arrived.
  let tasksMs = 0;
  const add = (key, ms) => {
    now_[key] += ms;
    if (key === "parse" || key === "pageDraw" || key === "timers" || key === "answers") tasksMs += ms;
  };
  // After the microtasks a task queued (and those they queue, a few levels deep).
  const afterMicrotasks = (fn) => { let n = 0; const step = () => (++n < 8 ? queueMicrotask(step) : fn()); queueMicrotask(step); };
  const settle = () => {
    if (!probeLayout) return;
    const begin = performance.now();
    const forced = now_.forced;
    void document.body.offsetHeight;
    now_.forced = forced;
    add("layout", performance.now() - begin);
  };
  // The time spent parsing JSON texts: batches of events (longer texts) and single records.
  if (probeLayout) {
    const parse = JSON.parse;
    JSON.parse = function (text, reviver) {
      const begin = performance.now();
      try { return parse.call(this, text, reviver); } finally { add(typeof text === "string" && text.length > 2048 ? "batchJson" : "recordJson", performance.now() - begin); }
    };
  }
  // The first of these reads after a change lays the page out.
  for (const [proto, name] of [[Element.prototype, "scrollTop"], [Element.prototype, "scrollHeight"], [Element.prototype, "clientHeight"],
    [Element.prototype, "scrollWidth"], [Element.prototype, "clientWidth"], [HTMLElement.prototype, "offsetHeight"]]) {
    const read = Object.getOwnPropertyDescriptor(proto, name);
    Object.defineProperty(proto, name, { configurable: true, enumerable: read.enumerable, set: read.set, get() {
      const begin = performance.now();
      try { return read.get.call(this); } finally { add("forced", performance.now() - begin); }
    } });
  }
  // The task that runs a frame's callbacks goes on to style, layout and paint: a message posted
  // after the last callback arrives once that is done (or after tasks queued before it, so this
  // bounds the frame's task from above).
  const channel = new MessageChannel();
  let frameTime = -1;
  let frameBegin = 0;
  let posted = 0;
  let postedAt = 0;
  let tasksAtPost = 0;
  channel.port1.onmessage = (event) => {
    if (event.data !== posted) return;
    // After the frame's last callback: its style, layout and paint, less the measured tasks that
    // were queued before the message (other tasks queued before it still count).
    const others = tasksMs - tasksAtPost;
    add("paint", performance.now() - postedAt - others);
    if (counting()) m.render = Math.max(m.render, performance.now() - frameBegin - others);
  };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((time) => {
    const begin = performance.now();
    if (time !== frameTime) {
      frameTime = time;
      frameBegin = begin;
    }
    // The page draws in the microtasks that its frame callbacks queue.
    try { callback(time); } finally {
      afterMicrotasks(() => {
        const ms = performance.now() - begin;
        if (counting()) m.draw = Math.max(m.draw, ms);
        add("frames", ms); add("frameCalls", 1);
        settle();
        postedAt = performance.now();
        tasksAtPost = tasksMs;
        channel.port2.postMessage(++posted);
      });
    }
  });
  const timeout = window.setTimeout.bind(window);
  window.setTimeout = (callback, ms, ...rest) => typeof callback !== "function" ? timeout(callback, ms, ...rest) : timeout(() => {
    const begin = performance.now();
    try { callback(...rest); } finally {
      afterMicrotasks(() => {
        const ms = performance.now() - begin;
        if (counting()) m.other = Math.max(m.other, ms);
        add("timers", ms); add("timerCalls", 1);
      });
    }
  }, ms);
  // The bridge hands each batch to the page in a "zandrel:events" event on the window: a capture
  // listener runs before its listener, one added now after it.
  let taskBegin = 0;
  window.addEventListener("zandrel:events", () => { taskBegin = performance.now(); }, true);
  window.addEventListener("zandrel:events", () => {
    const begin = taskBegin;
    const listened = performance.now();
    add("parse", listened - begin);
    afterMicrotasks(() => {
      const end = performance.now();
      if (counting()) m.task = Math.max(m.task, end - begin);
      add("events", 1); add("pageDraw", end - listened);
      settle();
    });
  });
  // Answers to the page's calls (the refreshes at the end of a run among them) and what they draw.
  let answerBegin = 0;
  window.addEventListener("zandrel:answer", () => { answerBegin = performance.now(); }, true);
  window.addEventListener("zandrel:answer", () => {
    const begin = answerBegin;
    afterMicrotasks(() => {
      const ms = performance.now() - begin;
      if (counting()) m.other = Math.max(m.other, ms);
      add("answers", ms); add("answerCalls", 1); settle();
    });
  });
  // From the end of the list: a search of the whole document would cost the probe more in a long
  // conversation, on every frame.
  const last = () => {
    const list = document.querySelector(".messages-inner");
    for (let entry = list === null ? null : list.lastElementChild; entry !== null; entry = entry.previousElementSibling) {
      if (entry.classList.contains("msg-assistant")) return entry;
    }
    return undefined;
  };
  const busy = () => { const message = last(); return message === undefined || message.getAttribute("aria-busy") === "true"; };
  // What the window shows of the streaming message after a long gap.
  const shows = () => {
    const message = last();
    const chunks = message === undefined ? null : message.querySelector(".md-chunks");
    const piece = chunks === null ? null : chunks.lastElementChild;
    return { pieces: chunks === null ? 0 : chunks.childElementCount, lastPiece: piece === null ? 0 : piece.textContent.length,
      busy: busy(), actions: message !== undefined && message.querySelector(".msg-actions") !== null };
  };
  let lastFrame = 0;
  let drawnAt = 0;
  let deltasBefore = 0;
  const frame = (now) => {
    if (counting() || m.first === 0) raf(frame);
    if (counting()) {
      const gap = now - lastFrame;
      m.frames += 1;
      if (gap > m.frame) m.frame = gap;
      for (const key of Object.keys(now_)) m.total[key] += now_[key];
      m.total.gap += gap;
      if (gap > 50) {
        const p = now_;
        const work = p.parse + p.pageDraw + p.frames + p.timers + p.answers + p.layout + p.paint;
        m.gaps.push(Object.assign({ at: Math.round(lastFrame - m.first), gap: Math.round(gap), deltas: m.deltas, newDeltas: m.deltas - deltasBefore,
          rest: gap - work }, p, shows()));
      }
      if (m.answered && m.lastDrawn === 0) {
        if (drawnAt > 0) m.lastDrawn = now;
        else if (!busy()) drawnAt = now;
      }
    }
    now_ = parts();
    deltasBefore = m.deltas;
    lastFrame = now;
  };
  raf(frame);
  const done = arguments[arguments.length - 1];
  window.__ZANDREL__.listen("agent", (event) => {
    const data = event.payload.kind === "line" ? event.payload.data : "";
    // Read without parsing, so that the probe adds little to the tasks it measures.
    if (data.startsWith('{"type":"message_update"') && data.includes('"type":"text_delta"')) {
      const now = performance.now();
      if (m.first === 0) { m.first = now; lastFrame = now; now_ = parts(); }
      m.lastDelta = now;
      m.deltas += 1;
    } else if (data.startsWith('{"type":"message_end"')) {
      if (m.first > 0) m.answered = true;
    } else if (data.startsWith('{"type":"agent_end"')) {
      setTimeout(() => { m.ended = true; }, 500);
    }
  }).then(() => done(true), (e) => done(String(e)));
`;

const ms = (value) => value.toFixed(0).padStart(4);
const GAP_HEAD =
  "    at ms   gap  deltas(+new)  events: n  parse  draw | frames: n    ms | timers: n   ms | answers: n   ms | forced  layout paint  rest | pieces  last KB  busy actions";
const gapRow = (g) =>
  `    ${String(g.at).padStart(5)}  ${ms(g.gap)}  ${String(g.deltas).padStart(6)} (+${String(g.newDeltas).padEnd(5)})` +
  `        ${String(g.events).padStart(2)}   ${ms(g.parse)}  ${ms(g.pageDraw)} |         ${String(g.frameCalls).padStart(2)}  ${ms(g.frames)} |` +
  `         ${String(g.timerCalls).padStart(2)} ${ms(g.timers)} |          ${String(g.answerCalls).padStart(2)} ${ms(g.answers)} |` +
  `   ${ms(g.forced)}    ${ms(g.layout)}  ${ms(g.paint)}  ${ms(g.rest)} |` +
  `  ${String(g.pieces).padStart(6)}  ${(g.lastPiece / 1024).toFixed(1).padStart(7)}  ${g.busy ? "yes " : "no  "} ${g.actions ? "yes" : "no"}`;
const totalRow = (t) =>
  `    all frames: ${(t.gap / 1000).toFixed(2)} s = event listeners ${ms(t.parse)} ms + their draws ${ms(t.pageDraw)} + frame callbacks ${ms(t.frames)} ` +
  `+ timers ${ms(t.timers)} + call answers ${ms(t.answers)} + layout probe ${ms(t.layout)} + frames' style, layout and paint ${ms(t.paint)} ` +
  `+ rest ${ms(t.gap - t.parse - t.pageDraw - t.frames - t.timers - t.answers - t.layout - t.paint)} ` +
  `(JSON parse of batches ${ms(t.batchJson)} and of records ${ms(t.recordJson)} within the listeners; ` +
  `forced layout within the draws ${ms(t.forced)}; ${t.events} event tasks, ${t.frameCalls} frame callbacks)`;

async function measure(earlier) {
  const project = join(tempFolder("zandrel-bench-stream-"), "app");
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
    if (CSS !== "") await session.execute("const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);", [CSS]);
    const probe = await session.executeAsync(PROBE, [SHOW_GAPS]);
    if (probe !== true) throw new Error(`probe: ${probe}`);
    process.stderr.write(`  streaming ${ANSWER_KB} KB\n`);
    await askMeasured(session, `stream ${ANSWER_KB} KB`);
    const m = await session.execute("return window.__bench");
    if (LOG !== "") appendFileSync(LOG, `--- ${earlier} earlier answers; the stream from ${m.first.toFixed(0)} to ${m.lastDrawn.toFixed(0)} ms\n${session.stderr()}`);
    const seconds = (m.lastDrawn - m.first) / 1000;
    if (SHOW_GAPS) {
      process.stderr.write(`  gaps over 50 ms (ms; "forced" is the layout that the page's reads of sizes forced, within the draws):\n${GAP_HEAD}\n`);
      for (const gap of m.gaps) process.stderr.write(`${gapRow(gap)}\n`);
      process.stderr.write(`${totalRow(m.total)}\n`);
    }
    return {
      seconds, deltas: m.deltas, rate: m.deltas / seconds, task: m.task, draw: m.draw, render: m.render, frame: m.frame, frames: m.frames, long: m.gaps.length,
      longest: Math.max(m.task, m.render, m.other),
      longtask: m.longtask, load: loadavg()[0],
    };
  } finally {
    await session.end();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const results = {};
const CASES = [["a: empty conversation", 0], [`b: after ${EARLIER} answers of ${EARLIER_KB} KB`, EARLIER]];
for (const [name, earlier] of CASES.filter(([name]) => ONLY === "" || name.startsWith(ONLY))) {
  const runs = [];
  for (let r = 0; r < RUNS; r += 1) {
    const run = await measure(earlier);
    runs.push(run);
    console.log(`  ${name} run ${r + 1}: ${run.seconds.toFixed(2)} s, ${run.deltas} deltas, ${Math.round(run.rate)}/s, ` +
      `longest task ${run.longest.toFixed(0)} ms (event task ${run.task.toFixed(0)} ms, draw ${run.draw.toFixed(0)} ms), ` +
      `longest frame task ${run.render.toFixed(0)} ms, longest frame gap ${run.frame.toFixed(0)} ms, ${run.frames} frames (${run.long} over 50 ms), load ${run.load.toFixed(1)}` +
      (run.longtask === null ? "" : `, longtask ${run.longtask.toFixed(0)} ms`));
    await sleep(500);
  }
  results[name] = Object.fromEntries(["seconds", "rate", "longest", "task", "draw", "render", "frame", "long", "load"].map((key) => [key, median(runs.map((x) => x[key]))]));
}
const [a, b] = Object.values(results);
if (b === undefined) process.exit(0);
console.log(`\nstreaming ${ANSWER_KB} KB in the window (median of ${RUNS}; targets: b/a <= 1.2, longest task <= 50 ms):`);
for (const [name, r] of Object.entries(results)) {
  console.log(`  ${name.padEnd(34)} first to last delta drawn ${r.seconds.toFixed(2)} s, ${Math.round(r.rate)} deltas/s, ` +
    `longest task ${r.longest.toFixed(0)} ms, longest event task ${r.task.toFixed(0)} ms, longest draw ${r.draw.toFixed(0)} ms, longest frame task ${r.render.toFixed(0)} ms, longest frame gap ${r.frame.toFixed(0)} ms ` +
    `(${r.long} gaps over 50 ms; load ${r.load.toFixed(1)})`);
}
console.log(`  b/a ${(b.seconds / a.seconds).toFixed(2)}`);
