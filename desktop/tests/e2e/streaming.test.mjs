// A long answer streamed with no pause, through the real window and the stand-in CLI: the
// window draws it in steps while it follows the end of the list, and ends with the whole answer
// drawn, at the list's end, with its actions.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Session, sleep, tempFolder, until } from "./driver.mjs";
import { conversationWith, page, signedInEnvironment, textOf } from "./workspace.mjs";

// What the window shows of the last answer, and how far the list is from its end.
const SHOWN = `
  const messages = document.querySelectorAll(".msg-assistant");
  const last = messages[messages.length - 1];
  const list = document.querySelector(".messages");
  if (last === undefined || list === null) return null;
  return {
    busy: last.getAttribute("aria-busy") === "true",
    headings: last.querySelectorAll(".md h3").length,
    lastHeading: [...last.querySelectorAll(".md h3")].pop()?.textContent ?? "",
    actions: last.querySelector(".msg-actions") !== null,
    fromEnd: list.scrollHeight - list.scrollTop - list.clientHeight,
  };`;

describe("a long answer streamed with no pause", () => {
  let environment;
  let session;
  let ui;
  let project;

  before(async () => {
    project = tempFolder("zandrel-e2e-stream-");
    environment = signedInEnvironment([project]);
    session = await Session.start(environment, { ZANDREL_STANDIN_DELAY_MS: "0" });
    ui = page(session);
    await until("the workspace", () => ui.exists(".workspace-shell .sidebar"), 20_000);
    await session.execute(`[...document.querySelectorAll(".folder-btn")].find((b) => b.title === arguments[0]).click();`, [project]);
  });

  after(async () => {
    await session?.end();
  });

  it("is drawn in steps at the end of the list, then whole, and only then shows its actions", async () => {
    await ui.send("stream 96 KB");
    const samples = [];
    await until("the answer's actions", async () => {
      const shown = await session.execute(SHOWN);
      if (shown !== null) samples.push(shown);
      return shown?.actions === true;
    }, 120_000);
    await sleep(300);
    const final = await session.execute(SHOWN);

    const answer = conversationWith(environment.agentDir, "stream 96 KB")?.find((m) => m.role === "assistant");
    assert.ok(answer, "the answer is in the session file");
    const headings = textOf(answer).match(/^## .*$/gm) ?? [];
    assert.ok(headings.length > 50, `${headings.length} sections`);
    assert.equal(final.headings, headings.length, "every section is drawn");
    assert.equal(`## ${final.lastHeading}`, headings[headings.length - 1]);
    assert.equal(final.busy, false);
    assert.ok(final.fromEnd < 90, `the list follows the end: ${final.fromEnd} px from it`);

    const streaming = samples.filter((s) => s.busy);
    assert.ok(new Set(streaming.map((s) => s.headings)).size >= 3, `drawn in steps: ${JSON.stringify(streaming.map((s) => s.headings))}`);
    assert.deepEqual(streaming.filter((s) => s.actions), [], "no actions while the answer is drawn");
    assert.deepEqual(streaming.filter((s) => s.fromEnd >= 90), [], "the list follows the end while drawing");
  });
});
