// The layout audit: visits every screen of the real window at several sizes, languages and
// themes, checks each from the DOM (checks.js) and fails with the list of offending elements.
//   AUDIT_SCOPE=quick (default): 820 × 560 and 1180 × 780, English and German, light.
//   AUDIT_SCOPE=full: also 1600 × 1000, all six languages, light and dark.
//   AUDIT_SHOTS=DIR: one screenshot per screen, size, language and theme into DIR.
//   AUDIT_ONLY=en:light: a single language and theme (for looking at one case).

import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { Session, makeEnvironment, sleep, until } from "../driver.mjs";
import { tour } from "./tour.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const checks = readFileSync(join(here, "checks.js"), "utf8");

const FULL = process.env.AUDIT_SCOPE === "full";
const SIZES = FULL ? [[820, 560], [1180, 780], [1600, 1000]] : [[820, 560], [1180, 780]];
let LANGUAGES = FULL ? ["en", "tr", "de", "es", "fr", "pt-BR"] : ["en", "de"];
let THEMES = FULL ? ["light", "dark"] : ["light"];
if (process.env.AUDIT_ONLY) {
  const [language, theme] = process.env.AUDIT_ONLY.split(":");
  LANGUAGES = [language];
  THEMES = [theme ?? "light"];
}
const SHOTS = process.env.AUDIT_SHOTS || null;

const OPTIONS = {
  minConversation: 400,
  // Labels that stay on one line: menu items, tabs, short buttons, month labels.
  singleLine: [
    ".settings-nav-item", ".nav-item", ".ctx-item", ".plus-menu-item", ".perm-opt-title", ".inspector-tab",
    ".composer-select", ".composer-trigger", ".mode-switch [role=tab]", ".btn", ".review-popover-item",
    ".slash-tab", ".activity-months > *", ".win-btn",
  ].join(", "),
  oneRow: ".activity-months, .composer-bar, .inspector-head, .browser-bar, .topbar",
  floating: ".composer-floating-bar > *",
  sizes: [[".win-btn", 28, 26]],
};

function projectFixture() {
  const root = join(tmpdir(), `zandrel-audit-${process.pid}-${Date.now()}`);
  const project = join(root, "shop-frontend");
  mkdirSync(join(project, "src"), { recursive: true });
  writeFileSync(join(project, "notes.md"), "# Notes\n\nFirst idea.\nSecond idea.\n");
  writeFileSync(join(project, "index.html"), "<!doctype html><title>Shop</title><h1>Shop preview</h1>\n");
  writeFileSync(join(project, "src", "cart.ts"), "export const total = (items: number[]) => items.reduce((a, b) => a + b, 0);\n");
  const git = (...args) => execFileSync("git", args, { cwd: project, stdio: "ignore" });
  git("init", "-q", "-b", "main");
  git("-c", "user.name=Audit", "-c", "user.email=audit@example.test", "add", ".");
  git("-c", "user.name=Audit", "-c", "user.email=audit@example.test", "commit", "-q", "-m", "start");
  return project;
}

class Audit {
  constructor(session, where) {
    this.session = session;
    this.where = where;
    this.offenders = [];
    this.visited = 0;
  }

  run(script, ...args) {
    return this.session.execute(script, args);
  }

  async settle() {
    await this.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const finish = () => { for (const a of document.getAnimations()) { try { a.finish(); } catch {} } };
      requestAnimationFrame(() => requestAnimationFrame(() => { finish(); requestAnimationFrame(() => done(true)); }));`);
  }

  async size(width, height) {
    await this.session.cmd("POST", "/window/rect", { width, height });
    await until(`a ${width} × ${height} window`, () =>
      this.run("return window.innerWidth === arguments[0] && window.innerHeight === arguments[1]", width, height),
    );
    this.dims = `${width}x${height}`;
    await this.settle();
  }

  // Checks the screen as it stands and keeps a screenshot of it.
  async check(screen) {
    await this.settle();
    const found = await this.run(`${checks}\nreturn layoutAudit(arguments[0]);`, OPTIONS);
    this.visited += 1;
    for (const offender of found) this.offenders.push({ ...this.where, size: this.dims, screen, ...offender });
    if (SHOTS) {
      const png = await this.session.cmd("GET", "/screenshot");
      const folder = join(SHOTS, `${this.where.language}-${this.where.theme}`);
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, `${this.dims}-${screen}.png`), Buffer.from(png, "base64"));
    }
  }

  // Runs `visit` once per window size; `visit` calls check() for each screen it opens.
  async atEverySize(visit) {
    for (const [width, height] of SIZES) {
      await this.size(width, height);
      await visit();
    }
  }
}

async function startApp(environment, extra) {
  // Without compositing WebKit takes no snapshot once the window was resized.
  if (SHOTS) delete environment.env.WEBKIT_DISABLE_COMPOSITING_MODE;
  const session = await Session.start(environment, { ZANDREL_STANDIN_DELAY_MS: "0", ...extra });
  await until("the first screen", () => session.execute("return document.querySelector('.frameless-screen, .workspace-shell') !== null"), 20_000);
  return session;
}

async function useTheme(session, theme) {
  if (theme === "light") return;
  await session.execute(`localStorage.setItem("zandrel.desktop.theme", arguments[0]); location.reload();`, [theme]);
  await sleep(200);
  await until("the page again", () =>
    session.execute("return document.documentElement.dataset.theme === arguments[0] && document.querySelector('.frameless-screen, .workspace-shell') !== null", [theme]),
    20_000,
  );
}

function prepare(environment, language, project) {
  const agent = environment.env.ZANDREL_CODING_AGENT_DIR;
  mkdirSync(agent, { recursive: true });
  writeFileSync(join(agent, "zandrel.json"), `${JSON.stringify({ language, permissionMode: "auto" }, null, 2)}\n`);
  writeFileSync(join(agent, "desktop.json"), `${JSON.stringify({ recent_projects: project ? [project] : [] }, null, 2)}\n`);
  return agent;
}

async function auditOne(language, theme) {
  const where = { language, theme };
  const results = { offenders: [], visited: 0 };
  const keep = (audit) => {
    results.offenders.push(...audit.offenders);
    results.visited += audit.visited;
  };

  // The error screen: a CLI that cannot be found.
  {
    const environment = makeEnvironment();
    prepare(environment, language, null);
    const session = await startApp(environment, { ZANDREL_CLI: "/nonexistent/zandrel/dist/bin.js" });
    try {
      await useTheme(session, theme);
      const audit = new Audit(session, where);
      await audit.atEverySize(() => audit.check("error"));
      keep(audit);
    } finally {
      await session.end();
    }
  }

  // Sign-in, then the workspace.
  const environment = makeEnvironment();
  const project = projectFixture();
  const agent = prepare(environment, language, project);
  const session = await startApp(environment, { ZANDREL_STANDIN_LOGIN_DELAY_MS: "600000" });
  try {
    await useTheme(session, theme);
    const audit = new Audit(session, where);
    await tour(audit, { agent, project });
    keep(audit);
  } finally {
    await session.end();
  }
  return results;
}

function summary(offenders) {
  const groups = new Map();
  for (const o of offenders) {
    const key = `${o.screen} | ${o.kind}: ${o.what}`;
    if (!groups.has(key)) groups.set(key, { first: o, cases: [] });
    groups.get(key).cases.push(`${o.language}/${o.theme}/${o.size}`);
  }
  const lines = [];
  for (const [key, { first, cases }] of [...groups].sort((a, b) => a[0].localeCompare(b[0]))) {
    lines.push(`${key}\n    ${first.detail}\n    in ${cases.length}: ${cases.slice(0, 8).join(", ")}${cases.length > 8 ? ", …" : ""}`);
  }
  return { lines, groups: groups.size };
}

const all = [];
let visited = 0;
for (const language of LANGUAGES) {
  for (const theme of THEMES) {
    const started = Date.now();
    const { offenders, visited: n } = await auditOne(language, theme);
    visited += n;
    all.push(...offenders);
    console.log(`# ${language} ${theme}: ${n} screens checked, ${offenders.length} offenders (${Math.round((Date.now() - started) / 1000)} s)`);
  }
}
const screens = visited / (LANGUAGES.length * THEMES.length * SIZES.length);
console.log(
  `# visited ${visited} screen views: ${screens} screens × ${SIZES.length} sizes × ${LANGUAGES.length} languages × ${THEMES.length} themes`,
);
if (process.env.AUDIT_REPORT) writeFileSync(process.env.AUDIT_REPORT, `${JSON.stringify(all, null, 2)}\n`);
if (all.length > 0) {
  const { lines, groups } = summary(all);
  console.log(`# ${all.length} offenders, ${groups} distinct:\n${lines.join("\n")}`);
  process.exit(1);
}
console.log("# no offenders");
