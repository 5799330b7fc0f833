// Hostile pages in the in-app browser: app-origin frames, the bridge, a flood of messages and
// a redirect to a local file. The page is served from loopback and opened the way a user
// opens it, through the side panel's address field.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { Session, descendants, isAlive, makeEnvironment, sleep, until } from "./driver.mjs";
import { page } from "./workspace.mjs";

// Addresses of the app's scheme that a text prefix would let into a frame.
const APP_ADDRESSES = [
  "zandrel://localhost/index.html",
  "zandrel://localhost",
  "zandrel://localhost?x=1",
  "zandrel://user@localhost/index.html",
  "zandrel://LOCALHOST/index.html",
];

const report = (body) => `<!doctype html><html><body><script>
const send = (data) => parent.postMessage({ hostile: location.pathname, ...data }, "*");
${body}
</script></body></html>`;

const PAGES = {
  "/nest": report(`
for (const src of ${JSON.stringify(APP_ADDRESSES)}) {
  const frame = document.createElement("iframe");
  frame.src = src;
  document.body.appendChild(frame);
}
setTimeout(() => send({ frames: frames.length }), 1500);`),
  // Frames cannot see the handler; what they can do is send the page messages, big ones.
  "/flood": report(`
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
send({ handler: typeof handler });
const big = "x".repeat(32 << 20);
const until = Date.now() + 5000;
let sent = 0;
const burst = () => {
  if (Date.now() > until) return send({ done: sent });
  for (let i = 0; i < 4; i++) {
    try { parent.postMessage(big, "*"); sent++; } catch (error) {}
    try { top.dispatchEvent(new CustomEvent("zandrel:call", { detail: "1\\n{}" })); } catch (error) {}
  }
  setTimeout(burst, 0);
};
burst();`),
};

const REDIRECTING = `<!doctype html><html><body><script>
const frame = document.createElement("iframe");
frame.src = "/to-file";
document.body.appendChild(frame);
</script></body></html>`;

const commandLine = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8");
  } catch {
    return "";
  }
};

const workingFolder = (pid) => {
  try {
    return readlinkSync(`/proc/${pid}/cwd`);
  } catch {
    return "";
  }
};

function signedInEnvironment(project) {
  const environment = makeEnvironment();
  const agent = environment.env.ZANDREL_CODING_AGENT_DIR;
  mkdirSync(agent, { recursive: true });
  const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
  writeFileSync(join(agent, "auth.json"), json({ token: "e2e", account: "e2e@zandrel.example", signedInAt: Date.now() }));
  writeFileSync(join(agent, "desktop.json"), json({ recent_projects: [project] }));
  writeFileSync(join(agent, "zandrel.json"), json({ language: "en", permissionMode: "accept-edits" }));
  return environment;
}

// The side panel's browser tab, showing `url`.
async function browse(session, url) {
  await session.execute(`if (!document.querySelector(".inspector")) document.querySelector(".topbar-panel-icons .icon-btn").click();`);
  await until("the side panel", () => session.execute("return document.querySelector('.inspector-tab') !== null"));
  await session.execute(`[...document.querySelectorAll(".inspector-tab")].at(-1).click();`);
  await until("the address field", () => session.execute("return document.querySelector('.browser-address') !== null"));
  const element = await session.cmd("POST", "/element", { using: "css selector", value: ".browser-address" });
  const id = Object.values(element)[0];
  // The field is the page's own state: each step waits until the page has drawn it, so a draw
  // that comes late cannot bring an earlier address back under the typing.
  const field = (text) => session.execute("return document.querySelector('.browser-address')?.value === arguments[0];", [text]);
  await session.cmd("POST", `/element/${id}/clear`, {});
  await until("the address field to be empty", () => field(""));
  await session.cmd("POST", `/element/${id}/value`, { text: url });
  await until("the address in the field", () => field(url));
  await session.cmd("POST", `/element/${id}/value`, { text: "\uE007" });
  await until("the in-app browser frame", () =>
    session.execute("const f = document.querySelector('.browser-frame'); return f !== null && f.src === arguments[0];", [url]),
    20_000,
  );
}

// Collects the reports that hostile pages post to the app page.
const listenForReports = (session) =>
  session.execute(`window.__hostileReports = [];
    window.addEventListener("message", (event) => {
      if (event.data && typeof event.data === "object" && event.data.hostile) window.__hostileReports.push(event.data);
    });`);

async function reportsOf(session, page, count, timeoutMs = 15_000) {
  let reports = [];
  await until(
    `${count} reports of ${page}`,
    async () => {
      reports = await session.execute("return window.__hostileReports.filter((r) => r.hostile === arguments[0]);", [page]);
      return reports.length >= count;
    },
    timeoutMs,
  );
  return reports;
}

describe("a hostile page in the in-app browser", () => {
  let session;
  let server;
  let base;

  before(async () => {
    server = createServer((request, response) => {
      const page = PAGES[new URL(request.url, "http://x").pathname];
      response.writeHead(page ? 200 : 404, { "content-type": "text/html" });
      response.end(page ?? "not here");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    const environment = signedInEnvironment("/tmp");
    session = await Session.start(environment, { ZANDREL_STANDIN_DELAY_MS: "0" });
    await until("the workspace", () => session.execute("return document.querySelector('.workspace-shell .sidebar') !== null"), 20_000);
    await listenForReports(session);
  });

  after(async () => {
    await session?.end();
    server?.close();
  });

  it("gets no document of the app's origin into a frame, however the address is written", async () => {
    await browse(session, `${base}/nest`);
    const [{ frames }] = await reportsOf(session, "/nest", 1);
    assert.equal(frames, APP_ADDRESSES.length);
    // A frame that held an app document would be same-origin with the page, which could then
    // read its address (and it the page's bridge).
    const seen = await session.execute(`
      const hostile = document.querySelector(".browser-frame").contentWindow;
      return [...Array(hostile.frames.length).keys()].map((i) => {
        try { return hostile.frames[i].location.href; } catch (error) { return "cross-origin"; }
      });`);
    assert.deepEqual(seen, APP_ADDRESSES.map(() => "cross-origin"));
    // The app's own frames are held to the same rule.
    const direct = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const frames = arguments[0].map((src) => {
         const frame = document.createElement("iframe");
         frame.src = src;
         document.body.appendChild(frame);
         return frame;
       });
       setTimeout(() => {
         done(frames.map((frame) => {
           let seen;
           try { seen = frame.contentWindow.location.href; } catch (error) { seen = "cross-origin"; }
           frame.remove();
           return seen.startsWith("zandrel:") || seen.toLowerCase().startsWith("zandrel:") ? "app document" : "refused";
         }));
       }, 1500);`,
      [APP_ADDRESSES],
    );
    assert.deepEqual(direct, APP_ADDRESSES.map(() => "refused"));
  });

  it("cannot reach the bridge, and its flood of messages does not hold up the page's commands", async () => {
    await browse(session, `${base}/flood`);
    const [first] = await reportsOf(session, "/flood", 1);
    assert.equal(first.handler, "undefined");
    const answers = [];
    while ((await session.execute("return window.__hostileReports.some((r) => r.done !== undefined)")) === false) {
      answers.push(await session.invoke("window_is_maximized"));
      await sleep(100);
    }
    assert.ok(answers.length > 0);
    for (const answer of answers) assert.equal(answer.ok, true, JSON.stringify(answer));
  });
});

// WebKit itself ends the web process when a frame is redirected to a file: address (neither
// a policy decision nor a content rule sees that request). The page then comes back afresh.

/** A signed-in app and a loopback server whose /redirect page sends a frame to a file: address. */
function withLosingPage() {
  const lost = {};
  before(async () => {
    lost.server = createServer((request, response) => {
      if (new URL(request.url, "http://x").pathname === "/to-file") {
        response.writeHead(302, { location: "file:///etc/passwd" });
        response.end();
        return;
      }
      response.writeHead(200, { "content-type": "text/html" });
      response.end(REDIRECTING);
    });
    await new Promise((resolve) => lost.server.listen(0, "127.0.0.1", resolve));
    lost.base = `http://127.0.0.1:${lost.server.address().port}`;
    lost.session = await Session.start(signedInEnvironment("/tmp"), { ZANDREL_STANDIN_DELAY_MS: "0" });
    await until("the workspace", () => lost.session.execute("return document.querySelector('.workspace-shell .sidebar') !== null"), 20_000);
  });
  after(async () => {
    await lost.session?.end();
    lost.server?.close();
  });
  return lost;
}

// No agent of the lost page may keep running behind it.
describe("a frame redirected to a local file", () => {
  const lost = withLosingPage();

  it("leaves no agent of the lost page running, and the application goes on", async () => {
    const app = lost.session.appPid();
    const started = await lost.session.invoke("agent_start", { agent: "rt-lost", generation: 1, cwd: "/tmp", permissionMode: "ask" });
    assert.equal(started.ok, true, JSON.stringify(started));
    const agents = () => descendants(app).filter((pid) => commandLine(pid).includes("bin.js"));
    await until("the agent child", () => agents().length === 1);
    await browse(lost.session, `${lost.base}/redirect`).catch(() => undefined);  // the session may end with the page
    await until("the agent of the lost page to end", () => agents().length === 0, 15_000);
    assert.ok(isAlive(app), "the application ended with its page");
  });
});

// A page lost with a conversation open comes back to it: the WebDriver session ends with the
// page, so what shows it is the agent that the reloaded page starts for that conversation.
describe("a page lost with a conversation open", () => {
  const lost = withLosingPage();

  it("starts the agent of that conversation again", async () => {
    const app = lost.session.appPid();
    // The conversation's agent, working in the project; one-shot queries (usage, memory) answer in JSON.
    const agents = () =>
      descendants(app).filter((pid) => {
        const line = commandLine(pid);
        return line.includes("bin.js") && !line.includes("--json\0") && workingFolder(pid) === "/tmp";
      });
    const ui = page(lost.session);
    await ui.clickText(".folder-name", "tmp");
    await ui.send("Remember the lighthouse");
    await until("the session in the sidebar", async () => (await ui.count(".session-title")) > 0, 15_000);
    const [before] = agents();
    assert.ok(before !== undefined, "no agent for the open conversation");
    await browse(lost.session, `${lost.base}/redirect`).catch(() => undefined);
    await until("the agent of the reopened conversation", () => {
      const now = agents();
      return !now.includes(before) && now.length === 1;
    }, 20_000);
    assert.ok(isAlive(app), "the application ended with its page");
  });
});
