// The side panel and the memory page in the real window with the stand-in CLI: a reopened
// session shows the same review rows as the live run, and a slow memory answer for the project
// that was left never replaces the notes of the project that is open now.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";

import { Session, makeEnvironment, sleep, tempFolder, until } from "./driver.mjs";

const CLI = fileURLToPath(new URL("../../../agent-cli/src/bin.js", import.meta.url));

// Signed in, with the projects as recent folders and edits allowed without asking.
function signedInEnvironment(projects) {
  const environment = makeEnvironment();
  const agent = environment.env.ZANDREL_CODING_AGENT_DIR;
  mkdirSync(agent, { recursive: true });
  const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
  writeFileSync(join(agent, "auth.json"), json({ token: "e2e", account: "e2e@zandrel.example", signedInAt: Date.now() }));
  writeFileSync(join(agent, "desktop.json"), json({ recent_projects: projects }));
  writeFileSync(join(agent, "zandrel.json"), json({ language: "en", permissionMode: "accept-edits" }));
  return environment;
}

// One memory request straight to the stand-in, as the app would send it.
function memory(environment, verb, payload) {
  const out = execFileSync(process.execPath, [CLI, "memory", verb, "--json", "--payload", JSON.stringify(payload)], {
    env: environment.env,
    encoding: "utf8",
  });
  return JSON.parse(out.split("\n")[0]);
}

async function open(environment, extraEnv = {}) {
  const session = await Session.start(environment, { ZANDREL_STANDIN_DELAY_MS: "0", ...extraEnv });
  await until("the workspace", () => session.execute("return document.querySelector('.workspace-shell .sidebar') !== null"), 20_000);
  return session;
}

const clickFolder = (session, folder) =>
  session.execute(
    `const b = [...document.querySelectorAll(".folder-btn")].find((x) => x.title === arguments[0]);
     if (!b) return false; b.click(); return true;`,
    [folder],
  );

const pageText = (session) => session.execute("return document.querySelector('.main').innerText");

async function typeInto(session, selector, text) {
  const element = await session.cmd("POST", "/element", { using: "css selector", value: selector });
  const id = Object.values(element)[0];
  await session.cmd("POST", `/element/${id}/value`, { text });
}

// The stacked review rows of every card: [row class, line number, text].
async function reviewRows(session) {
  await session.execute(
    `if (!document.querySelector(".inspector")) document.querySelector(".topbar-panel-icons .icon-btn").click();`,
  );
  await until("the review rows", () => session.execute("return document.querySelectorAll('.review-code-table tr').length > 0"));
  return session.execute(
    `return [...document.querySelectorAll(".review-file-card")].map((card) => ({
       path: card.dataset.path,
       rows: [...card.querySelectorAll(".review-code-table tr")].map((tr) => [tr.className, ...[...tr.cells].map((c) => c.textContent)]),
     }));`,
  );
}

describe("the review tab after the session is reopened", () => {
  let session;
  after(async () => {
    await session?.end();
  });

  it("shows the same diff rows as during the live run", async () => {
    const project = join(tempFolder("zandrel-e2e-review-"), "app");
    mkdirSync(join(project, "src"), { recursive: true });
    writeFileSync(join(project, "src", "app.js"), "one\ntwo\nthree\n");
    const environment = signedInEnvironment([project]);

    session = await open(environment);
    assert.ok(await clickFolder(session, project));
    await until("the composer", () => session.execute("const box = document.querySelector('.composer textarea, textarea'); return box !== null && !box.disabled"), 20_000);
    await typeInto(session, "textarea", 'Edit src/app.js: replace "two" with "TWO"\uE007');
    await until("the edit", () => readFileSync(join(project, "src", "app.js"), "utf8").includes("TWO"), 20_000);
    await until("the end of the turn", async () => (await pageText(session)).includes("is changed."), 20_000);
    const live = await reviewRows(session);
    assert.ok(live.some((card) => card.rows.some((row) => row[0].includes("del") && row[2] === "two")), JSON.stringify(live));
    await session.end();

    session = await open(environment);
    assert.ok(await clickFolder(session, project));
    await until("the saved session in the sidebar", () => session.execute("return document.querySelector('.session-title') !== null"), 20_000);
    await session.execute("document.querySelector('.session-title').click()");
    await until("the history", async () => (await pageText(session)).includes("is changed."), 20_000);
    assert.deepEqual(await reviewRows(session), live);
  });
});

describe("the memory page while the project changes", () => {
  let session;
  after(async () => {
    await session?.end();
  });

  it("shows the new project's notes only, however late the old project's answer comes", async () => {
    const root = tempFolder("zandrel-e2e-memory-");
    const [p, q] = [join(root, "p"), join(root, "q")];
    for (const folder of [p, q]) mkdirSync(folder);
    const environment = signedInEnvironment([p, q]);
    for (const [folder, text] of [[p, "Note of the first project"], [q, "Note of the second project"]]) {
      assert.equal(memory(environment, "add", { cwd: folder, scope: "workspace", root: folder, text, kind: "note" }).ok, true);
    }

    // Every memory answer for the folder named "p" comes 2.5 s late.
    session = await open(environment, { ZANDREL_STANDIN_MEMORY_DELAY: "2500:p" });
    assert.ok(await clickFolder(session, p));
    await sleep(300);
    assert.ok(await clickFolder(session, q));
    await session.execute(
      `[...document.querySelectorAll(".nav-item")].find((b) => b.textContent.includes("Memory")).click();`,
    );
    await until("the second project's notes", async () => (await pageText(session)).includes("Note of the second project"), 10_000);
    await sleep(3500);
    const text = await pageText(session);
    assert.ok(text.includes("Note of the second project"), text);
    assert.ok(!text.includes("Note of the first project"), text);

    // A note added now belongs to the open project.
    await typeInto(session, ".memory-add textarea", "Added while q is open");
    await session.execute(`[...document.querySelectorAll(".memory-add button")].find((b) => b.type === "submit").click();`);
    await until("the added note", async () => (await pageText(session)).includes("Added while q is open"), 10_000);
    const listed = memory(environment, "list", {});
    const notesOf = (folder) => listed.state.workspaces.find((w) => w.root === folder)?.entries.map((e) => e.text) ?? [];
    assert.deepEqual(notesOf(q).sort(), ["Added while q is open", "Note of the second project"]);
    assert.deepEqual(notesOf(p), ["Note of the first project"]);
  });
});
