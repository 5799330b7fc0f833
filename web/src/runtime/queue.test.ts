import { describe, expect, it } from "vitest";
import { eventually, noticesOf, rawAnswer, startedRuntimes, type FakeAgent, type Request } from "./testing/fake_agent";
import { cancelQueued, editQueued, steerQueued, takeQueuedEntry } from "./queue";
import { queuedImageRecord } from "./queued_images";
import { COWORK_PREFIX, sendPrompt } from "./send";
import type { RuntimeStore } from "./registry";
import { startRuntime } from "./store";
import type { AgentRuntime, ImageList } from "./types";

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
    const { store, runtime, sent } = await queued(["s1", "s2"], ["f1", 7 as unknown as string, "f2"]);
    expect(await takeQueuedEntry(store, runtime, 2)).toEqual({ kind: "followUp", text: "f1" });
    expect(sent()).toEqual(["clear_queue", "steer s1", "steer s2", "follow_up f2"]);
  });

  it.each([-1, 3, 1.5])("takes nothing at index %s and queues everything again", async (index) => {
    const { store, runtime, sent } = await queued(["s1"], ["f1", "f2"]);
    expect(await takeQueuedEntry(store, runtime, index)).toBeUndefined();
    expect(sent()).toEqual(["clear_queue", "steer s1", "follow_up f1", "follow_up f2"]);
  });

  it("returns the images of the taken entry, and of the next one with the same text after it", async () => {
    const { agent, store, runtime } = await queued([], ["look", "look"]);
    agent.emit("rt1", { type: "agent_start" });
    const second: ImageList = [{ type: "image", data: "R0lG", mimeType: "image/gif" }];
    await sendPrompt(store, runtime, "look", IMAGE);
    await sendPrompt(store, runtime, "look", second);
    expect((await takeQueuedEntry(store, runtime, 0))?.images).toEqual(IMAGE);
    expect((await takeQueuedEntry(store, runtime, 0))?.images).toEqual(second);
    expect(runtime.queuedImages).toEqual([]);
  });
});

describe("queue rows", () => {
  it.each([
    ["a follow-up while running", true, 1, ["steer f1 +images"]],
    ["a steering message while running, the others queued after it with their images", true, 0, ["abort", "prompt s1", "follow_up f1 +images"]],
    ["a follow-up while idle", false, 1, ["prompt f1 +images"]],
  ])("steers %s", async (_name, running, index, expected) => {
    const { agent, store, runtime, sent } = await queued(["s1"], ["f1"]);
    if (running) agent.emit("rt1", { type: "agent_start" });
    agent.handlers.set("abort", () => agent.emit("rt1", { type: "agent_settled" }));
    runtime.queuedImages = [queuedImageRecord("followUp", "f1", IMAGE)];
    await steerQueued(store, runtime, index);
    const own = sent().filter((line) => !["clear_queue", "steer s1", "follow_up f1", "get_session_stats"].includes(line));
    expect(own).toEqual(expected);
  });

  it("edits an entry into the composer without the Cowork prefix, reading lists from an answer without data", async () => {
    const { host, store, runtime, sent } = await queued([], [`${COWORK_PREFIX}tables please`, "other"], false);
    runtime.queuedImages = [queuedImageRecord("followUp", `${COWORK_PREFIX}tables please`, IMAGE)];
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

// An agent that keeps a real queue and answers late: queued messages are
// reported before the call is answered, an abort empties the queue (as the
// agent does), and a finished answer takes the next entry.
type Entry = { text: string; images?: unknown };

function queueAgent(agent: FakeAgent, id = "rt1") {
  const steering: Entry[] = [];
  const followUp: Entry[] = [];
  const runs: Entry[] = [];
  let running = false;
  const report = () =>
    agent.emit(id, { type: "queue_update", steering: steering.map((e) => e.text), followUp: followUp.map((e) => e.text) });
  const entry = (r: Request): Entry => (r.images === undefined ? { text: String(r.message) } : { text: String(r.message), images: r.images });
  const run = (e: Entry) => {
    running = true;
    runs.push(e);
    agent.emit(id, { type: "agent_start" });
  };
  const enqueue = (list: Entry[], r: Request) => {
    if (!running) return run(entry(r));
    list.push(entry(r));
    report();
  };
  agent.handlers.set("prompt", (r) => {
    if (!running) return run(entry(r));
    if (r.streamingBehavior === undefined) throw "Agent is already processing.";
    enqueue(r.streamingBehavior === "steer" ? steering : followUp, r);
  });
  agent.handlers.set("steer", (r) => enqueue(steering, r));
  agent.handlers.set("follow_up", (r) => enqueue(followUp, r));
  agent.handlers.set("clear_queue", () => {
    const lists = { steering: steering.map((e) => e.text), followUp: followUp.map((e) => e.text) };
    steering.length = 0;
    followUp.length = 0;
    report();
    return lists;
  });
  agent.handlers.set("abort", () => {
    steering.length = 0;
    followUp.length = 0;
    report();
    running = false;
    agent.emit(id, { type: "agent_settled" });
  });
  /** The current answer ends: the next entry runs, or the run is over. */
  const finish = () => {
    const next = steering.shift() ?? followUp.shift();
    if (next === undefined) {
      running = false;
      agent.emit(id, { type: "agent_settled" });
      return;
    }
    report();
    runs.push(next);
  };
  const shown = (list: Entry[]) => list.map((e) => (e.images === undefined ? e.text : `${e.text} +images`));
  return { runs: () => shown(runs), queue: () => [...shown(steering).map((t) => `steer ${t}`), ...shown(followUp).map((t) => `followUp ${t}`)], finish };
}

async function lateQueue(answerMs = 10) {
  const setup = await startedRuntimes();
  setup.agent.delays.answer = answerMs;
  const agent = queueAgent(setup.agent);
  return { ...setup, fakeQueue: agent };
}

const A: ImageList = [{ type: "image", data: "QUFB", mimeType: "image/png" }];
const B: ImageList = [{ type: "image", data: "QkJC", mimeType: "image/png" }];

describe("queued messages with an agent that answers late", () => {
  it.each([
    { what: "a steering entry interrupts the run and every other entry is still answered, with its images", index: 0, runs: ["busy", "s1 +images"], queue: ["followUp f1 +images", "followUp f2"] },
    { what: "a follow-up goes next without stopping the run", index: 1, runs: ["busy"], queue: ["steer s1 +images", "steer f1 +images", "followUp f2"] },
  ])("steering: $what", async ({ index, runs, queue }) => {
    const { store, runtime, fakeQueue } = await lateQueue();
    await sendPrompt(store, runtime, "busy");
    await eventually(() => runtime.chat.running);
    await sendPrompt(store, runtime, "s1", A, "steer");
    await sendPrompt(store, runtime, "f1", B);
    await sendPrompt(store, runtime, "f2");
    expect(fakeQueue.queue()).toEqual(["steer s1 +images", "followUp f1 +images", "followUp f2"]);
    await steerQueued(store, runtime, index);
    expect(fakeQueue.runs()).toEqual(runs);
    expect(fakeQueue.queue()).toEqual(queue);
    expect(noticesOf(runtime)).toEqual([]);
  });

  it("steering while idle sends the entry first, then queues the others behind it", async () => {
    const { agent, store, runtime, fakeQueue } = await lateQueue();
    agent.handlers.set("clear_queue", () => ({ steering: [], followUp: ["f1", "f2"] }));
    await steerQueued(store, runtime, 1);
    expect(fakeQueue.runs()).toEqual(["f2"]);
    expect(fakeQueue.queue()).toEqual(["followUp f1"]);
    expect(noticesOf(runtime)).toEqual([]);
  });

  it("cancelling one entry keeps the images of the others, which reach the agent", async () => {
    const { store, runtime, fakeQueue } = await lateQueue(20);
    await sendPrompt(store, runtime, "busy");
    await eventually(() => runtime.chat.running);
    await sendPrompt(store, runtime, "look", A);
    await sendPrompt(store, runtime, "drop me");
    await cancelQueued(store, runtime, 1);
    expect(fakeQueue.queue()).toEqual(["followUp look +images"]);
    fakeQueue.finish();
    expect(fakeQueue.runs()).toEqual(["busy", "look +images"]);
  });

  it("a picture stays with its own message: once the agent took it, a later message of the same text has none", async () => {
    const { host, store, runtime, fakeQueue } = await lateQueue(5);
    await sendPrompt(store, runtime, "busy");
    await eventually(() => runtime.chat.running);
    await sendPrompt(store, runtime, "look", A);
    fakeQueue.finish();
    await eventually(() => runtime.chat.queued.length === 0);
    expect(runtime.queuedImages).toEqual([]);
    await sendPrompt(store, runtime, "look");
    await editQueued(store, runtime, 0);
    expect(host.reused).toEqual([{ text: "look" }]);
  });

  it.each([
    { what: "the run ends", end: (agent: FakeAgent) => agent.emit("rt1", { type: "agent_settled" }) },
    { what: "the agent exits", end: (agent: FakeAgent) => agent.exit("rt1", 1, "gone") },
    { what: "the conversation restarts", end: (_: FakeAgent, store: RuntimeStore, runtime: AgentRuntime) => void startRuntime(store, runtime) },
  ])("forgets the recorded pictures when $what", async ({ end }) => {
    const { agent, store, runtime } = await lateQueue(5);
    await sendPrompt(store, runtime, "busy");
    await eventually(() => runtime.chat.running);
    await sendPrompt(store, runtime, "look", A);
    expect(runtime.queuedImages).toHaveLength(1);
    end(agent, store, runtime);
    expect(runtime.queuedImages).toEqual([]);
  });
});
