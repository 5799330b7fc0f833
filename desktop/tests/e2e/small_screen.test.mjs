// The window on a screen smaller than its usual 1180 × 780 (this file runs on a 1024 × 600 screen).

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Session, makeEnvironment, until } from "./driver.mjs";

describe("a screen smaller than the usual window", () => {
  let session;

  before(async () => {
    session = await Session.start(makeEnvironment());
    await until("the page's first screen", () =>
      session.execute("return document.querySelector('.frameless-screen, .workspace-shell') !== null"),
    );
  });

  after(async () => {
    await session?.end();
  });

  it("opens inside the screen's work area and above its minimum size", async () => {
    const screen = await session.execute("return [screen.availWidth, screen.availHeight]");
    const rect = await session.cmd("GET", "/window/rect");
    assert.ok(screen[0] < 1180 && screen[1] < 780, `this file expects a small screen, got ${screen}`);
    assert.deepEqual([rect.width, rect.height], [Math.max(820, screen[0]), Math.max(560, screen[1])]);
  });
});
