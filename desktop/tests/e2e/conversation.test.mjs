// What the user writes reaches the agent, through the real window and the stand-in CLI:
// a discussion started with no project open, queued messages around a steer, and an
// image on a queued message when another one is cancelled.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Session, sleep, tempFolder, until } from "./driver.mjs";
import { conversationWith, page, signedInEnvironment, textOf } from "./workspace.mjs";

// A 2 × 2 PNG.
const PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8Dwn4GBgYGJAQoAAB0EAQCrBrXkAAAAAElFTkSuQmCC";

describe("a conversation never loses what the user wrote", () => {
  let environment;
  let session;
  let ui;

  before(async () => {
    const project = tempFolder("zandrel-e2e-project-");
    environment = signedInEnvironment([project]);
    // A slow answer (about 20 s here) must outlast queuing and steering on a loaded machine, where
    // each step of the driver can take seconds; quick answers stay a few seconds long.
    session = await Session.start(environment, { ZANDREL_STANDIN_DELAY_MS: "75" });
    ui = page(session);
    await until("the workspace", () => ui.exists(".workspace-shell .sidebar"), 20_000);
  });

  after(async () => {
    await session?.end();
  });

  const userTexts = (messages) => messages.filter((m) => m.role === "user").map(textOf);
  // Until the conversation that began with `first` holds a user message with `text`.
  const untilReached = (first, text) =>
    until(`"${text}" in the session file`, () => {
      const messages = conversationWith(environment.agentDir, first);
      return messages !== null && userTexts(messages).some((t) => t.includes(text));
    }, 120_000);
  const runOver = () => until("the run to end", async () => !(await ui.exists(".stop-btn")) && (await ui.count(".composer-queue-row")) === 0, 120_000);
  const newChat = async () => {
    await ui.clickText(".sidebar-actions .nav-item", "New Task");
    await until("an empty conversation", async () => (await ui.count(".msg-user")) === 0 && !(await ui.exists(".agent-starting")), 20_000);
  };

  it("starts a discussion with no project open: the agent gets the text and answers", async () => {
    assert.equal(await ui.exists(".composer"), false, "no project is open yet");
    await ui.clickText(".nav-item", "Discussion");
    await ui.type(".discussion-form textarea", "What is a good name for a cache module");
    await ui.click(".discussion-form .btn-primary");
    await until("the user's text in the session file", () => conversationWith(environment.agentDir, "good name for a cache"), 30_000);
    await until("the answer", async () => (await ui.texts(".msg-assistant")).some((text) => text.trim() !== ""), 30_000);
    await runOver();
    const notes = await ui.texts(".note-error");
    assert.deepEqual(notes, []);
    const messages = conversationWith(environment.agentDir, "good name for a cache");
    assert.ok(messages.some((m) => m.role === "assistant" && m.stopReason === "stop"), JSON.stringify(messages.map((m) => m.role)));
  });

  it("answers both queued messages, in order, when the first is steered", async () => {
    await newChat();
    await ui.send("please give a slow answer about steering");
    await until("the run", () => ui.exists(".stop-btn"), 20_000);
    await ui.send("first queued note");
    await ui.send("second queued note");
    await until("two waiting messages", async () => (await ui.count(".composer-queue-row")) === 2, 30_000);
    // The first goes to the front of the line, then interrupts the run. The page takes both out of
    // the agent's queue and puts them back, which shows nowhere; the pause covers those few round
    // trips, well inside the slow answer.
    await ui.clickNth(".composer-queue-steer", 0);
    await sleep(1_500);
    await until("both waiting again", async () => (await ui.count(".composer-queue-row")) === 2, 30_000);
    assert.match((await ui.texts(".composer-queue-text"))[0], /first queued note/);
    await ui.clickNth(".composer-queue-steer", 0);
    await untilReached("slow answer about steering", "second queued note");
    await runOver();
    const messages = conversationWith(environment.agentDir, "slow answer about steering");
    const users = userTexts(messages);
    const first = users.findIndex((text) => text.includes("first queued note"));
    const second = users.findIndex((text) => text.includes("second queued note"));
    assert.ok(first > 0 && second > first, JSON.stringify(users));
    assert.equal(messages.at(-1).role, "assistant");
  });

  it("keeps the image of a queued message when another queued message is cancelled", async () => {
    await newChat();
    await ui.send("another slow answer please");
    await until("the run", () => ui.exists(".stop-btn"), 20_000);
    // A file dropped on the composer, as from the file manager.
    const dropped = await session.execute(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const data = new DataTransfer();
       data.items.add(new File([bytes], "dot.png", { type: "image/png" }));
       const form = document.querySelector("form.composer");
       form.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: data }));
       return form.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));`,
      [PNG],
    );
    assert.equal(dropped, false, "the composer takes the dropped file");
    await until("the thumbnail", () => ui.exists(".att-thumb"), 30_000);
    await ui.send("what is in this picture");
    await ui.send("never mind this one");
    await until("two waiting messages", async () => (await ui.count(".composer-queue-row")) === 2, 30_000);
    await ui.clickNth(".composer-queue-del", 1);
    await untilReached("another slow answer", "what is in this picture");
    await runOver();
    const messages = conversationWith(environment.agentDir, "another slow answer");
    const asked = messages.find((m) => m.role === "user" && textOf(m).includes("what is in this picture"));
    const images = asked.content.filter((p) => p.type === "image");
    assert.equal(images.length, 1);
    assert.equal(images[0].mimeType, "image/png");
    assert.equal(images[0].data, PNG);
    assert.ok(!userTexts(messages).some((text) => text.includes("never mind this one")));
  });
});
