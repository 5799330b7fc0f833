import { describe, expect, it } from "vitest";
import { rawAnswer, startedRuntimes } from "./testing/fake_agent";
import { cancelQueued, editQueued, steerQueued, takeQueuedEntry } from "./queue";
import { COWORK_PREFIX, sendPrompt } from "./send";
import type { ImageList } from "./types";

const IMAGE: ImageList = [{ type: "image", data: "iVBOR", mimeType: "image/png" }];

async function queued(steering: string[], followUp: string[], wrapped = true) {
  const setup = await startedRuntimes();
  setup.agent.handlers.set("clear_queue", () => (wrapped ? { steering, followUp } : rawAnswer({ steering, followUp })));
  const sent = () =>
    setup.agent
      .requests("rt1")
      .map((r) => [r.type, r.message, r.images === undefined ? "" : "+images"].filter(Boolean).join(" "));
  return { ...setup, sent };
}

describe("taking a queued entry", () => {
  it("takes the entry at the index and queues the others again in order", async () => {
    const { runtime, sent } = await queued(["s1", "s2"], ["f1", 7 as unknown as string, "f2"]);
    expect(await takeQueuedEntry(runtime, 2)).toEqual({ kind: "followUp", text: "f1" });
    expect(sent()).toEqual(["clear_queue", "steer s1", "steer s2", "follow_up f2"]);
  });

  it.each([-1, 3, 1.5])("takes nothing at index %s and queues everything again", async (index) => {
    const { runtime, sent } = await queued(["s1"], ["f1", "f2"]);
    expect(await takeQueuedEntry(runtime, index)).toBeUndefined();
    expect(sent()).toEqual(["clear_queue", "steer s1", "follow_up f1", "follow_up f2"]);
  });

  it("returns the oldest images recorded for the taken text", async () => {
    const { agent, store, runtime } = await queued([], ["look", "look"]);
    agent.emit("rt1", { type: "agent_start" });
    const second: ImageList = [{ type: "image", data: "R0lG", mimeType: "image/gif" }];
    await sendPrompt(store, runtime, "look", IMAGE);
    await sendPrompt(store, runtime, "look", second);
    expect((await takeQueuedEntry(runtime, 0))?.images).toEqual(IMAGE);
    expect((await takeQueuedEntry(runtime, 0))?.images).toEqual(second);
    expect(runtime.queuedImages.size).toBe(0);
  });
});

describe("queue rows", () => {
  it.each([
    ["a follow-up while running", true, 1, ["steer f1 +images"]],
    ["a steering message while running", true, 0, ["abort", "prompt s1"]],
    ["a follow-up while idle", false, 1, ["prompt f1 +images"]],
  ])("steers %s", async (_name, running, index, expected) => {
    const { agent, store, runtime, sent } = await queued(["s1"], ["f1"]);
    if (running) agent.emit("rt1", { type: "agent_start" });
    runtime.queuedImages.set("f1", [IMAGE]);
    await steerQueued(store, runtime, index);
    expect(sent().filter((line) => line !== "clear_queue" && line !== "steer s1" && line !== "follow_up f1")).toEqual(expected);
  });

  it("edits an entry into the composer without the Cowork prefix, reading lists from an answer without data", async () => {
    const { host, store, runtime, sent } = await queued([], [`${COWORK_PREFIX}tables please`, "other"], false);
    runtime.queuedImages.set(`${COWORK_PREFIX}tables please`, [IMAGE]);
    await editQueued(store, runtime, 0);
    expect(host.reused).toEqual([{ text: "tables please", images: IMAGE }]);
    expect(sent()).toEqual(["clear_queue", "follow_up other"]);
  });

  it("cancels an entry by dropping it", async () => {
    const { host, store, runtime, sent } = await queued(["s1"], ["f1"]);
    await cancelQueued(store, runtime, 0);
    expect(sent()).toEqual(["clear_queue", "follow_up f1"]);
    expect(host.reused).toEqual([]);
  });

  it("turns a failure into an error notice", async () => {
    const { agent, store, runtime } = await queued(["s1"], []);
    agent.handlers.set("clear_queue", () => {
      throw "queue locked";
    });
    await cancelQueued(store, runtime, 0);
    expect(runtime.chat.items).toEqual([expect.objectContaining({ kind: "notice", level: "error", text: "queue locked" })]);
  });
});
