// A frame floods for 5 s with 32-64 MiB messages, four at a time (to the bridge's handler when
// it can see one, else to the page); meanwhile the page times a command again and again.
// Prints the median answer time and the app's RSS growth.
//   desktop/tests/support/with-xvfb.sh node bench/bridge_flood.mjs [path/to/zandrel]
import { readFileSync } from "node:fs";
import { createServer } from "node:http";


const FLOOD_MS = 5000;
const floodPage = `<!doctype html><html><body><script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
const until = Date.now() + ${FLOOD_MS};
const sizes = [32 << 20, 48 << 20, 64 << 20, 40 << 20];
const texts = sizes.map((n) => "x".repeat(n));
const send = (text) => handler
  ? handler.postMessage({ op: "invoke", cmd: "app_info", pad: text }).catch(() => undefined)
  : Promise.resolve(parent.postMessage(text, "*"));
const lane = async (i) => { while (Date.now() < until) await send(texts[i]); };
Promise.all([0, 1, 2, 3].map(lane)).then(() => parent.postMessage("flood done", "*"));
</script></body></html>`;

const rss = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

const app = process.argv[2] ?? process.env.ZANDREL_APP;
if (app) process.env.ZANDREL_APP = app;
// The driver reads the executable's path when it is loaded.
const { Session, makeEnvironment, until } = await import("../desktop/tests/e2e/driver.mjs");
const server = createServer((request, response) => {
  response.writeHead(200, { "content-type": "text/html" });
  response.end(floodPage);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const session = await Session.start(makeEnvironment());
try {
  await until("the page", () => session.execute("return !!window.__ZANDREL__"));
  const pid = session.appPid();
  const baseline = rss(pid);
  let peak = baseline;
  const sampler = setInterval(() => (peak = Math.max(peak, rss(pid))), 50);
  const times = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const times = [];
     let flooding = true;
     window.addEventListener("message", (event) => { if (event.data === "flood done") flooding = false; });
     const frame = document.createElement("iframe");
     frame.src = arguments[0];
     document.body.appendChild(frame);
     (async () => {
       const started = Date.now();
       while (flooding && Date.now() - started < 60000) {
         const t0 = performance.now();
         await window.__ZANDREL__.invoke("window_is_maximized", {});
         times.push(performance.now() - t0);
         await new Promise((resolve) => setTimeout(resolve, 20));
       }
       frame.remove();
       done(times);
     })();`,
    [`http://127.0.0.1:${server.address().port}/`],
  );
  clearInterval(sampler);
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    JSON.stringify({
      app,
      calls: times.length,
      median_ms: Number(median.toFixed(1)),
      max_ms: Number(times.at(-1).toFixed(1)),
      rss_baseline_mb: Math.round(baseline),
      rss_growth_mb: Math.round(peak - baseline),
    }),
  );
} finally {
  await session.end();
  server.close();
}
