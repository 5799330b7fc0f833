// A small WebDriver client for the real application: starts WebKitWebDriver, which starts
// the executable with --automation, in an environment of temporary folders.

import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const APP = process.env.ZANDREL_APP ?? join(process.cwd(), "app", "zandrel");

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function until(what, check, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A new folder under the temporary one, removed when the test passes (a failed one leaves it to be
// looked at).
export function tempFolder(prefix) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  process.on("exit", (code) => {
    if (code === 0) rmSync(root, { recursive: true, force: true });
  });
  return root;
}

// A home, data, config and cache folder of its own, kept across the runs of one test.
export function makeEnvironment() {
  const root = tempFolder("zandrel-e2e-");
  const dirs = {};
  for (const name of ["home", "data", "config", "cache", "runtime"]) {
    dirs[name] = join(root, name);
    mkdirSync(dirs[name], { recursive: true, mode: 0o700 });
  }
  return {
    root,
    dirs,
    env: {
      ...process.env,
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.runtime,
      ZANDREL_CODING_AGENT_DIR: join(dirs.home, "agent"),
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    },
  };
}

function childrenOf(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const task of tasks) {
    try {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    } catch {
      // the task ended meanwhile
    }
  }
  return out;
}

export function descendants(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of childrenOf(queue.shift())) {
      all.push(child);
      queue.push(child);
    }
  }
  return all;
}

export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/\) Z /.test(stat);
  } catch {
    return false;
  }
}

export class Session {
  static async start(environment, extraEnv = {}) {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...environment.env, ...extraEnv },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    driver.stderr.on("data", (chunk) => (stderr += chunk));
    const base = `http://127.0.0.1:${port}`;
    await until("the driver", async () => {
      try {
        return (await fetch(`${base}/status`)).ok;
      } catch {
        return false;
      }
    });
    const session = new Session(base, driver, () => stderr);
    const created = await session.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: APP, args: ["--automation"] } } },
    });
    session.id = created.sessionId;
    return session;
  }

  constructor(base, driver, stderr) {
    this.base = base;
    this.driver = driver;
    this.stderr = stderr;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  cmd(method, path, body) {
    return this.request(method, `/session/${this.id}${path}`, body);
  }

  // The application's process: the driver's child.
  appPid() {
    return childrenOf(this.driver.pid).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === APP;
      } catch {
        return false;
      }
    });
  }

  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  // Calls a command through the page's bridge; answers {ok, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__ZANDREL__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));`,
      [command, args],
    );
  }

  async textOf(selector) {
    const element = await this.cmd("POST", "/element", { using: "css selector", value: selector });
    const id = Object.values(element)[0];
    return this.cmd("GET", `/element/${id}/text`);
  }

  // Ends the session, the driver and, should it still run, the application it started.
  async end() {
    const app = this.appPid();
    try {
      await this.cmd("DELETE", "");
    } catch {
      // the application may have ended already
    }
    if (app) await until("the application to end", () => !isAlive(app), 10_000).catch(() => process.kill(app, "SIGKILL"));
    this.driver.kill("SIGTERM");
    await new Promise((resolve) => (this.driver.exitCode !== null ? resolve() : this.driver.once("exit", resolve)));
    this.driver.stderr.destroy();
  }
}

export function xWindowId(name) {
  const ids = execFileSync("xdotool", ["search", "--name", `^${name}$`], { encoding: "utf8" }).trim().split("\n");
  return ids[ids.length - 1];
}
