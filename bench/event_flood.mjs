// An agent floods a busy page in the real window with 3,000 lines of 512 KiB: the peak growth
// of the resident memory of the app, of its web process and of both together (target: at
// most 200 MB together), sampled every 20 ms, as the median of FLOOD_RUNS runs (5). A lost
// or reordered line fails the run. The stand-in floods every run of it, the page's one-shot
// queries included, as a CLI gone wrong would.
// Usage (under a display): ZANDREL_APP=build/app/zandrel node bench/event_flood.mjs
// (FLOOD_LINES, FLOOD_BYTES, FLOOD_RUNS may be set.)

import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { Session, descendants, makeEnvironment, sleep, tempFolder, until } from "../desktop/tests/e2e/driver.mjs";

const lines = Number(process.env.FLOOD_LINES ?? 3000);
const bytes = Number(process.env.FLOOD_BYTES ?? 512 * 1024);
const runs = Number(process.env.FLOOD_RUNS ?? 5);
const targetMb = 200;
const here = dirname(fileURLToPath(import.meta.url));

function rssKib(pid) {
  try {
    const match = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

function isWebProcess(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess");
  } catch {
    return false;
  }
}

const mb = (kib) => (kib * 1024) / 1e6;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One flood; answers the peak growth in MB of the app, the web process and both, and the time.
async function flood() {
  const project = tempFolder("zandrel-flood-");
  const session = await Session.start(makeEnvironment(), {
    ZANDREL_CLI: join(here, "..", "desktop", "tests", "fixtures", "long_lines_agent.sh"),
    ZANDREL_NODE: "/bin/sh",
    FIXTURE_LINES: String(lines),
    FIXTURE_BYTES: String(bytes),
  });
  try {
    await until("the page's bridge", () => session.execute("return typeof window.__ZANDREL__ === 'object'"), 30_000);
    // The page parses every line, as the agent client does, and its main thread is busy
    // 40 ms of every 50.
    const listening = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.flood = { lines: 0, misordered: 0, exits: 0 };
       setInterval(() => { const end = performance.now() + 40; while (performance.now() < end) {} }, 50);
       window.__ZANDREL__.listen("agent", (event) => {
         const p = event.payload;
         if (p.kind === "exit") window.flood.exits++;
         else if (p.kind === "line" && JSON.parse(p.data).n === window.flood.lines + 1) window.flood.lines++;
         else window.flood.misordered++;
       }).then(() => done(true), (e) => done(String(e)));`,
    );
    if (listening !== true) throw new Error(`listen: ${listening}`);
    await sleep(1000);
    const app = session.appPid();
    const webs = () => descendants(app).filter(isWebProcess);
    const web = () => webs().reduce((sum, pid) => sum + rssKib(pid), 0);
    const before = { app: rssKib(app), web: web() };
    const peak = { app: before.app, web: before.web, total: before.app + before.web };
    const sampler = setInterval(() => {
      const now = { app: rssKib(app), web: web() };
      peak.app = Math.max(peak.app, now.app);
      peak.web = Math.max(peak.web, now.web);
      peak.total = Math.max(peak.total, now.app + now.web);
    }, 20);
    const started = Date.now();
    const start = await session.invoke("agent_start", { agent: "rt1", generation: 1, cwd: project, permissionMode: "auto", language: null });
    if (!start.ok) throw new Error(`agent_start: ${start.error}`);
    const state = () => session.execute("return window.flood");
    await until("every line", async () => {
      const seen = await state();
      return seen.lines + seen.misordered >= lines;
    }, 900_000);
    const seconds = (Date.now() - started) / 1000;
    await session.invoke("agent_stop", { agent: "rt1" });
    await until("the exit", async () => (await state()).exits === 1, 20_000);
    clearInterval(sampler);
    const result = await state();
    return {
      app: mb(peak.app - before.app),
      web: mb(peak.web - before.web),
      total: mb(peak.total - before.app - before.web),
      before: mb(before.app + before.web),
      seconds,
      lost: result.lines !== lines || result.misordered !== 0,
      result,
    };
  } finally {
    await session.end();
  }
}

let status = 0;
const all = [];
for (let run = 1; run <= runs; run++) {
  const load = loadavg()[0].toFixed(1);
  const r = await flood();
  all.push(r);
  console.log(
    `run ${run}: ${r.seconds.toFixed(1)} s, load ${load}; peak growth app ${r.app.toFixed(0)} MB, ` +
      `web process ${r.web.toFixed(0)} MB, together ${r.total.toFixed(0)} MB (of ${r.before.toFixed(0)} MB before); ` +
      `lines in order ${r.result.lines}, misordered ${r.result.misordered}`,
  );
  if (r.lost) {
    console.log("  lines were lost or reordered");
    status = 1;
  }
}
const total = median(all.map((r) => r.total));
console.log(
  `event flood: ${lines} lines of ${bytes} bytes, median of ${runs}: ${median(all.map((r) => r.seconds)).toFixed(1)} s; ` +
    `peak growth app ${median(all.map((r) => r.app)).toFixed(0)} MB, web process ${median(all.map((r) => r.web)).toFixed(0)} MB, ` +
    `together ${total.toFixed(0)} MB (target ${targetMb} MB, ratio ${(total / targetMb).toFixed(2)})`,
);
process.exit(status);
