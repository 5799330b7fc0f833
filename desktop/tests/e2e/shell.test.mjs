// The real executable under Xvfb, driven through WebKitWebDriver.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { APP, Session, descendants, isAlive, makeEnvironment, until, xWindowId } from "./driver.mjs";

async function ended(session, pids) {
  await until("the application and its helpers to end", () => pids.every((pid) => !isAlive(pid)), 15_000);
}

describe("one running application", () => {
  let environment;
  let session;
  let server;
  let port;

  before(async () => {
    environment = makeEnvironment();
    server = createServer((request, response) => {
      response.setHeader("content-type", "text/html");
      response.end(framePage);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    port = server.address().port;
    session = await Session.start(environment);
    await until("the page's first screen", () =>
      session.execute("return document.querySelector('.frameless-screen, .workspace-shell') !== null"),
    );
  });

  after(async () => {
    await session?.end();
    server?.close();
  });

  it("opens undecorated at 1180 × 780 and keeps its minimum size", async () => {
    const rect = await session.cmd("GET", "/window/rect");
    assert.equal(rect.width, 1180);
    assert.equal(rect.height, 780);
    const hints = execFileSync("xprop", ["-id", xWindowId("Zandrel"), "_MOTIF_WM_HINTS"], { encoding: "utf8" });
    // flags 0x2 (decorations given), decorations 0
    assert.match(hints, /= 0x2, 0x0, 0x0/);
    const shrunk = await session.cmd("POST", "/window/rect", { width: 500, height: 400 });
    assert.ok(shrunk.width >= 820 && shrunk.height >= 560, JSON.stringify(shrunk));
    await session.cmd("POST", "/window/rect", { width: 1180, height: 780 });
  });

  it("loads the embedded page, which reaches app_info through the bridge", async () => {
    // Serialised in the page, so the key order is the answer's own.
    const text = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__ZANDREL__.invoke("app_info", {}).then((v) => done(JSON.stringify(v)), (e) => done("failed: " + e));`,
    );
    const info = JSON.parse(text);
    assert.equal(info.version, "0.1.0");
    assert.equal(info.agent_dir, environment.env.ZANDREL_CODING_AGENT_DIR);
    assert.equal(info.cli_error, null);
    assert.deepEqual(Object.keys(info), [
      "version", "agent_dir", "cli_error", "language", "permission_mode", "recent_projects", "web_url",
    ]);
    assert.equal(await session.execute("return location.href"), "zandrel://localhost/index.html");
  });

  it("does not run an injected inline script", async () => {
    const ran = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const script = document.createElement("script");
      script.textContent = "window.__injected = true";
      document.head.appendChild(script);
      setTimeout(() => done(window.__injected === true), 200);`);
    assert.equal(ran, false);
  });

  it("lets no frame call a command, even after the frame navigates", async () => {
    const reports = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const reports = [];
       window.addEventListener("message", (event) => {
         reports.push(event.data);
         if (reports.length === 2) done(reports);
       });
       const frame = document.createElement("iframe");
       frame.src = arguments[0];
       document.body.appendChild(frame);
       setTimeout(() => done(reports), 8000);`,
      [`http://127.0.0.1:${port}/first`],
    );
    assert.deepEqual(reports.map((r) => r.page), ["/first", "/second"]);
    for (const { page, results } of reports) {
      assert.equal(results.ownBridge, "undefined", page);
      assert.equal(results.parentBridge, "blocked", page);
      // The handler lives in a script world of the app's top-level document only.
      assert.equal(results.handler, "undefined", page);
      assert.equal(results.topCall, "blocked", page);
    }
    const still = await session.invoke("window_is_maximized");
    assert.equal(still.ok, true);
  });

  it("answers window_toggle_maximize with true, then false, and window_is_maximized agrees", async () => {
    const answers = [];
    for (const command of ["window_toggle_maximize", "window_is_maximized", "window_toggle_maximize", "window_is_maximized"])
      answers.push((await session.invoke(command)).value);
    assert.deepEqual(answers, [true, true, false, false]);
  });

  it("answers argument errors and unknown commands with a text", async () => {
    assert.deepEqual(await session.invoke("App_Info"), { ok: false, error: "command App_Info not found" });
    const refused = await session.invoke("open_external", { url: 5 });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /`url`.*`open_external`/);
    const lone = await session.invoke("open_external", { url: "https://a.example/\ud800" });
    assert.deepEqual(lone, {
      ok: false,
      error: "invalid args `url` for command `open_external`: the string holds a lone surrogate, which is not text",
    });
  });
});

describe("the system opener", () => {
  it("hands addresses and project files to the default handler", async () => {
    const environment = makeEnvironment();
    const log = join(environment.root, "opened.txt");
    const script = join(environment.root, "opener.sh");
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
    chmodSync(script, 0o755);
    mkdirSync(join(environment.dirs.data, "applications"), { recursive: true });
    writeFileSync(
      join(environment.dirs.data, "applications", "zandrel-e2e-opener.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${script} %u\nNoDisplay=true\n` +
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;\n",
    );
    writeFileSync(
      join(environment.dirs.config, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/https=zandrel-e2e-opener.desktop\n" +
        "x-scheme-handler/http=zandrel-e2e-opener.desktop\ntext/plain=zandrel-e2e-opener.desktop\n",
    );
    const project = join(environment.root, "project");
    mkdirSync(project);
    writeFileSync(join(project, "notes.txt"), "notes\n");

    const session = await Session.start(environment);
    try {
      assert.deepEqual(await session.invoke("open_external", { url: "https://example.test/a?b=1" }), { ok: true, value: null });
      assert.deepEqual(await session.invoke("open_path", { path: "notes.txt", cwd: project }), { ok: true, value: null });
      const refused = await session.invoke("open_external", { url: "HTTPS://example.test" });
      assert.equal(refused.error, "only plain http and https addresses can be opened");
      const lines = await until("both opened", () => {
        const text = existsSync(log) ? readFileSync(log, "utf8").trim().split("\n") : [];
        return text.length >= 2 && text;
      });
      // GIO hands a file to a %u handler as its local path.
      const opened = lines.map((line) => line.replace(/^file:\/\//, "")).sort();
      assert.deepEqual(opened, [`${project}/notes.txt`, "https://example.test/a?b=1"].sort());
    } finally {
      await session.end();
    }
  });
});

describe("closing", () => {
  it("keeps web storage written just before window_close and ends the process with its helpers", async () => {
    const environment = makeEnvironment();
    const first = await Session.start(environment);
    const app = first.appPid();
    const pids = [app, ...descendants(app)];
    assert.ok(pids.length >= 3, `expected the web and network processes: ${pids}`);
    await first.execute(`localStorage.setItem("zandrel.desktop.e2e", "kept")`);
    assert.deepEqual(await first.invoke("window_close"), { ok: true, value: null });
    await ended(first, pids);
    await first.end();

    const second = await Session.start(environment);
    try {
      assert.equal(await second.execute(`return localStorage.getItem("zandrel.desktop.e2e")`), "kept");
    } finally {
      await second.end();
    }
  });
});

describe("an agent child", () => {
  it("reaches the page as events, and window_close stops it with the application", async () => {
    const environment = makeEnvironment();
    const project = join(environment.root, "project");
    mkdirSync(project);
    const session = await Session.start(environment, { ZANDREL_STANDIN_DELAY_MS: "0" });
    try {
      await session.executeAsync(`
        const done = arguments[arguments.length - 1];
        window.__events = [];
        window.__ZANDREL__.listen("agent", (event) => window.__events.push(event.payload)).then(() => done(true));`);
      const started = await session.invoke("agent_start", {
        agent: "rt1", generation: 7, cwd: project, permissionMode: "ask", language: null,
      });
      assert.deepEqual(started, { ok: true, value: null });
      const sent = await session.invoke("agent_send", { agent: "rt1", line: '{"type":"get_state","id":"e2e-1"}' });
      assert.deepEqual(sent, { ok: true, value: null });
      const answer = await until("the agent's answer as an event", async () => {
        const events = await session.execute("return window.__events");
        return events.find((e) => e.kind === "line" && JSON.parse(e.data).id === "e2e-1");
      });
      assert.equal(answer.agent, "rt1");
      assert.equal(answer.generation, 7);

      const app = session.appPid();
      const pids = [app, ...descendants(app)];
      const agent = pids.find((pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("bin.js"));
      assert.ok(agent, "the agent child runs");
      assert.deepEqual(await session.invoke("window_close"), { ok: true, value: null });
      await ended(session, pids);
    } finally {
      await session.end();
    }
  });
});

describe("start-up failures", () => {
  const cases = [
    ["a definition that cannot be built", { ZANDREL_TEST_DEFINITION_FAILS: "1" },
      "the generated context panicked during creation\n"],
    ["no display", { DISPLAY: "", WAYLAND_DISPLAY: "" }, "error while building the app: cannot open the display\n"],
  ];
  for (const [what, env, stderr] of cases) {
    it(`ends with code 101 and one line for ${what}`, () => {
      const environment = makeEnvironment();
      const run = spawnSync(APP, [], { env: { ...environment.env, ...env }, encoding: "utf8", timeout: 20_000 });
      assert.equal(run.status, 101);
      assert.equal(run.stderr, stderr);
    });
  }
});

const framePage = `<!doctype html><html><body><script>
const results = {};
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
(async () => {
  try { results.parentBridge = typeof window.parent.__ZANDREL__; } catch (error) { results.parentBridge = "blocked"; }
  results.ownBridge = typeof window.__ZANDREL__;
  results.handler = typeof handler;
  try {
    top.dispatchEvent(new CustomEvent("zandrel:call", { detail: '1\\n{"op":"invoke","cmd":"window_minimize"}' }));
    results.topCall = "dispatched";
  } catch (error) {
    results.topCall = "blocked";
  }
  parent.postMessage({ page: location.pathname, results }, "*");
  if (location.pathname === "/first") location.href = "/second";
})();
</script></body></html>`;
