// An agent floods a busy page in the real window with 3,000 lines of 512 KiB: the peak growth
// of the resident memory of the app and its web process together (target: at most 200 MB),
// sampled every 20 ms. A lost or reordered line fails the run.
// Usage (under a display): ZANDREL_APP=build/app/zandrel node bench/event_flood.mjs
// (FLOOD_LINES, FLOOD_BYTES may be set.)

import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { Session, descendants, makeEnvironment, sleep, until } from "../desktop/tests/e2e/driver.mjs";

const lines = Number(process.env.FLOOD_LINES ?? 3000);
const bytes = Number(process.env.FLOOD_BYTES ?? 512 * 1024);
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

const environment = makeEnvironment();
const project = mkdtempSync(join(tmpdir(), "zandrel-flood-"));
const session = await Session.start(environment, {
  ZANDREL_CLI: join(here, "..", "desktop", "tests", "fixtures", "long_lines_agent.sh"),
  ZANDREL_NODE: "/bin/sh",
  FIXTURE_LINES: String(lines),
  FIXTURE_BYTES: String(bytes),
});
let status = 0;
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
  const processes = () => [app, ...descendants(app).filter(isWebProcess)];
  const total = () => processes().reduce((sum, pid) => sum + rssKib(pid), 0);
  const before = total();
  const appBefore = rssKib(app);
  let peak = before;
  let appPeak = appBefore;
  const sampler = setInterval(() => {
    peak = Math.max(peak, total());
    appPeak = Math.max(appPeak, rssKib(app));
  }, 20);
  const started = Date.now();
  const start = await session.invoke("agent_start", { agent: "rt1", generation: 1, cwd: project, permissionMode: "auto", language: null });
  if (!start.ok) throw new Error(`agent_start: ${start.error}`);
  const flood = () => session.execute("return window.flood");
  await until("every line", async () => (await flood()).lines + (await flood()).misordered >= lines, 600_000);
  const seconds = (Date.now() - started) / 1000;
  await session.invoke("agent_stop", { agent: "rt1" });
  await until("the exit", async () => (await flood()).exits === 1, 20_000);
  clearInterval(sampler);
  const result = await flood();
  const growthMb = ((peak - before) * 1024) / 1e6;
  console.log(
    `event flood: ${lines} lines of ${bytes} bytes in ${seconds.toFixed(1)} s; ` +
      `app + web process RSS ${(before / 1024).toFixed(0)} MiB before, peak growth ${growthMb.toFixed(0)} MB ` +
      `(target 200 MB, ratio ${(growthMb / 200).toFixed(2)}; the app alone ${(((appPeak - appBefore) * 1024) / 1e6).toFixed(0)} MB); ` +
      `lines in order ${result.lines}, misordered ${result.misordered}`,
  );
  if (result.lines !== lines || result.misordered !== 0) {
    console.log("  lines were lost or reordered");
    status = 1;
  }
} finally {
  await session.end();
}
process.exit(status);
