import { cleanup, render } from "@testing-library/preact";
import { useEffect, useState } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";
import { MarkdownView } from "../../markdown/MarkdownView";
import { eventually, startedRuntimes } from "../../runtime/testing/fake_agent";
import type { AgentRuntime } from "../../runtime/types";
import type { RuntimeStore } from "../../runtime/registry";
import { CHUNK_CHARS } from "./ChunkedMarkdown";
import { MessageList } from "./MessageList";
import { inEnglish } from "./test_support";

afterEach(cleanup);

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The shown conversation, drawn again whenever its runtime asks the host to draw. */
function Shown({ store, runtime }: { store: RuntimeStore; runtime: AgentRuntime }) {
  const [, setVersion] = useState(0);
  useEffect(() => {
    store.host = { ...store.host, draw: () => setVersion((v) => v + 1) };
  }, [store]);
  const chat = runtime.chat;
  return (
    <MessageList
      workspaceMode="coding" items={chat.items} running={chat.running} project="/p" recent={[]} sessions={[]} scrollSignal={0}
      canBranch dialogs={chat.dialogs} shell="bash"
      onBranch={() => {}} onAtBottomChange={() => {}} onOpenFolder={() => {}} onPickRecent={() => {}} onUsePrompt={() => {}}
      onInspect={() => {}} onReuseText={() => {}} onAnswer={() => {}} onOpenBrowser={() => {}} onStopShell={() => {}}
    />
  );
}

function answerText(): string {
  const parts: string[] = [];
  for (let i = 0; parts.join("").length < CHUNK_CHARS * 3; i += 1) {
    parts.push(`## Part ${i}\n\nSee src/part_${i}.ts and the notes.\n\n- first\n- second\n\n\`\`\`\nline ${i}\n\nmore\n\`\`\`\n\n`);
  }
  return parts.join("");
}

describe("a fast stream", () => {
  it.each([
    ["in bursts while the list draws", 400],
    ["all before the first draw", 0],
  ])("loses no delta, %s: the message ends with the whole text drawn, as a finished one draws it", async (_name, burst) => {
    const { agent, store, runtime } = await startedRuntimes();
    // An agent that answers late, while the deltas come faster than the window draws.
    agent.delays.answer = 5;
    const view = render(inEnglish(<Shown store={store} runtime={runtime} />));
    const text = answerText();
    const deltas = text.match(/\S+\s*|\s+/g) ?? [];
    const id = runtime.id;
    agent.emit(id, { type: "agent_start" });
    agent.emit(id, { type: "message_start", message: { role: "assistant", content: [] } });
    agent.emit(id, { type: "message_update", assistantMessageEvent: { type: "text_start", contentIndex: 0 } });
    let behindSeen = false;
    for (let i = 0; i < deltas.length; i += 1) {
      agent.emit(id, { type: "message_update", assistantMessageEvent: { type: "text_delta", contentIndex: 0, delta: deltas[i] } });
      if (burst > 0 && i % burst === burst - 1) {
        await pause(1);
        const message = view.container.querySelector(".msg-assistant");
        behindSeen ||= message?.getAttribute("aria-busy") === "true";
      }
    }
    await pause(1);
    behindSeen ||= view.container.querySelector(".msg-assistant")?.getAttribute("aria-busy") === "true";
    agent.emit(id, { type: "message_update", assistantMessageEvent: { type: "text_end", contentIndex: 0, content: text } });
    agent.emit(id, { type: "message_end", message: { role: "assistant", content: [{ type: "text", text }], stopReason: "stop" } });
    agent.emit(id, { type: "agent_settled" });

    expect(behindSeen).toBe(true);
    await eventually(() => view.container.querySelector(".msg-assistant[aria-busy]") === null, 20_000);
    expect(view.container.querySelectorAll(".md-chunks > .md").length).toBeGreaterThan(1);
    const whole = render(inEnglish(<MarkdownView text={text} cwd="/p" onOpenBrowser={() => {}} />));
    const drawn = (root: Element) => [...root.querySelectorAll(".md > *")].map((el) => `${el.tagName}:${el.textContent ?? ""}`);
    expect(drawn(view.container.querySelector(".msg-assistant") as Element)).toEqual(drawn(whole.container));
  });
});
