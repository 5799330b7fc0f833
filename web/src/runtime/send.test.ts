import { describe, expect, it } from "vitest";
import { noticesOf, settle, startedRuntimes, type Request } from "./testing/fake_agent";
import { COWORK_PREFIX, parseShellCommand, sendPrompt } from "./send";
import type { ImageList } from "./types";

const IMAGE: ImageList = [{ type: "image", data: "iVBOR", mimeType: "image/png" }];

async function started() {
  const setup = await startedRuntimes();
  const sent = (type?: string) => setup.agent.requests("rt1", type).map(({ id: _id, ...rest }) => rest);
  return { ...setup, sent, notices: () => noticesOf(setup.runtime) };
}

describe("user shell commands", () => {
  it.each([
    ["!ls -la", { command: "ls -la", excludeFromContext: false }],
    ["!!  git status ", { command: "git status", excludeFromContext: true }],
    ["!", null],
    ["!!", null],
    ["!!   ", null],
    ["! ", null],
    ["ls", null],
    [" !ls", null],
  ])("%j reads as %j", (text, expected) => {
    expect(parseShellCommand(text)).toEqual(expected);
  });

  it.each([
    ["a command", { output: "done", exitCode: 0 }, { status: "done", output: "done", exitCode: 0 }],
    ["no data", undefined, { status: "failed", output: "" }],
  ])("ends the shell item for %s", async (_name, data, expected) => {
    const { agent, store, runtime, sent } = await started();
    agent.handlers.set("bash", () => data);
    await sendPrompt(store, runtime, "!!make test");
    expect(sent("bash")).toEqual([{ type: "bash", command: "make test", excludeFromContext: true }]);
    expect(agent.requests("rt1", "bash")[0]?.id).toMatch(/^sh\d+$/);
    expect(runtime.chat.items).toEqual([
      expect.objectContaining({ kind: "shell", command: "make test", excludeFromContext: true, ...expected }),
    ]);
  });

  it("shows a failed call in the shell item", async () => {
    const { agent, store, runtime } = await started();
    agent.handlers.set("bash", () => {
      throw "no shell";
    });
    await sendPrompt(store, runtime, "!ls");
    expect(runtime.chat.items[0]).toMatchObject({ kind: "shell", status: "failed", output: "Could not run the command: no shell" });
  });

  it("sends a marked command with an image, or bare marks, as a prompt", async () => {
    const { store, runtime, sent } = await started();
    await sendPrompt(store, runtime, "!ls", IMAGE);
    await sendPrompt(store, runtime, "!! ");
    expect(sent()).toEqual([
      { type: "prompt", message: "!ls", images: IMAGE },
      { type: "prompt", message: "!! " },
    ]);
  });

  it.each([
    ["running", { type: "agent_start" }],
    ["compacting", { type: "compaction_start", reason: "manual" }],
  ])("is refused while the agent is %s", async (_name, record) => {
    const { agent, store, runtime, sent, notices } = await started();
    agent.emit("rt1", record);
    await sendPrompt(store, runtime, "!ls");
    expect(sent()).toEqual([]);
    expect(runtime.pendingSends).toEqual([]);
    expect(notices()).toEqual(["info: Wait for the agent to finish before running a command yourself."]);
  });
});

describe("prompts", () => {
  it("sends an idle prompt without a streaming behaviour, and a busy one as a follow-up", async () => {
    const { agent, store, runtime, sent } = await started();
    await sendPrompt(store, runtime, "hello");
    agent.emit("rt1", { type: "agent_start" });
    await sendPrompt(store, runtime, "and then");
    await sendPrompt(store, runtime, "now", undefined, "steer");
    expect(sent()).toEqual([
      { type: "prompt", message: "hello" },
      { type: "prompt", message: "and then", streamingBehavior: "followUp" },
      { type: "prompt", message: "now", streamingBehavior: "steer" },
    ]);
  });

  it.each([
    ["once", 1, [], ["hi", "hi followUp"]],
    ["twice", 2, ["error: Agent is Already Processing."], ["hi", "hi followUp"]],
  ])("retries as a follow-up when refused as busy %s", async (_name, refusals, expectedNotices, expectedSent) => {
    const { agent, store, runtime, sent, notices } = await started();
    let left = refusals;
    agent.handlers.set("prompt", () => {
      if (left-- > 0) throw "Agent is Already Processing.";
    });
    await sendPrompt(store, runtime, "hi");
    expect(sent().map((r) => [r.message, r.streamingBehavior].filter(Boolean).join(" "))).toEqual(expectedSent);
    expect(notices()).toEqual(expectedNotices);
  });

  it("does not retry other failures", async () => {
    const { agent, store, runtime, sent, notices } = await started();
    agent.handlers.set("prompt", () => {
      throw "model offline";
    });
    await sendPrompt(store, runtime, "hi");
    expect(sent()).toHaveLength(1);
    expect(notices()).toEqual(["error: model offline"]);
  });

  it("puts the Cowork prefix before plain text only, reading the mode when sending", async () => {
    const { store, runtime, sent } = await started();
    store.latest.workspaceMode = "cowork";
    await sendPrompt(store, runtime, "summarise the notes");
    await sendPrompt(store, runtime, "/plan");
    store.latest.workspaceMode = "coding";
    await sendPrompt(store, runtime, "plain");
    expect(sent().map((r) => r.message)).toEqual([`${COWORK_PREFIX}summarise the notes`, "/plan", "plain"]);
    expect(COWORK_PREFIX).toBe("[Cowork Mode — emphasize structured summaries, clear Markdown tables, and actionable briefs]\n\n");
  });

  it("records the images of each queued message, in order, with the text the agent holds", async () => {
    const { agent, store, runtime } = await started();
    store.latest.workspaceMode = "cowork";
    await sendPrompt(store, runtime, "idle", IMAGE);
    expect(runtime.queuedImages).toEqual([]);
    agent.emit("rt1", { type: "agent_start" });
    const second: ImageList = [{ type: "image", data: "R0lG", mimeType: "image/gif" }];
    await sendPrompt(store, runtime, "look", IMAGE);
    await sendPrompt(store, runtime, "look", second);
    await sendPrompt(store, runtime, "no picture");
    expect(runtime.queuedImages.map((r) => [r.kind, r.text, r.images])).toEqual([
      ["followUp", `${COWORK_PREFIX}look`, IMAGE],
      ["followUp", `${COWORK_PREFIX}look`, second],
    ]);
  });
});

describe("the compaction hold", () => {
  it("holds messages while compacting and sends them as steering messages, in order, when it ends", async () => {
    const { agent, store, runtime, sent, notices } = await started();
    agent.emit("rt1", { type: "compaction_start", reason: "threshold" });
    await sendPrompt(store, runtime, "first");
    await sendPrompt(store, runtime, "second", IMAGE);
    expect(sent()).toEqual([]);
    expect(notices()).toEqual(["info: Compression is in progress; your message will be sent right after."]);
    const order: string[] = [];
    agent.handlers.set("prompt", async (request: Request) => {
      order.push(`start ${String(request.message)}`);
      await settle(3);
      order.push(`end ${String(request.message)}`);
    });
    agent.emit("rt1", { type: "compaction_end", result: { tokensBefore: 10 } });
    expect(runtime.pendingSends).toEqual([]);
    await settle(60);
    expect(order).toEqual(["start first", "end first", "start second", "end second"]);
    expect(sent("prompt")).toEqual([
      { type: "prompt", message: "first", streamingBehavior: "steer" },
      { type: "prompt", message: "second", images: IMAGE, streamingBehavior: "steer" },
    ]);
    expect(sent("get_session_stats")).toHaveLength(1);
  });
});
