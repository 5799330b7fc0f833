// The messages waiting in the agent's queue: taking one out to cancel, edit
// or steer it, and sending the others back.
import { isRecord, stripCoworkPrefix } from "../chat/content";
import type { QueuedMessage } from "../chat/types";
import { errorText } from "../shell/error_text";
import { addNotice } from "./dispatch";
import { readTexts } from "./readers";
import { takeQueuedImages } from "./send";
import type { RuntimeStore } from "./registry";
import type { AgentRuntime, ImageList } from "./types";

export type TakenEntry = QueuedMessage & { images?: ImageList };

/** Empties the agent's queue, re-queues every entry but the one at `index`, and returns that one. */
export async function takeQueuedEntry(runtime: AgentRuntime, index: number): Promise<TakenEntry | undefined> {
  const answer = await runtime.client.call({ type: "clear_queue" });
  const lists = isRecord(answer.data) ? answer.data : answer;
  const entries: QueuedMessage[] = [
    ...readTexts(lists.steering).map((text) => ({ kind: "steer" as const, text })),
    ...readTexts(lists.followUp).map((text) => ({ kind: "followUp" as const, text })),
  ];
  const taken = Number.isInteger(index) ? entries[index] : undefined;
  for (const entry of entries) {
    if (entry === taken) continue;
    // The others go back with their text alone; their images stay recorded under it.
    if (entry.kind === "steer") await runtime.client.call({ type: "steer", message: entry.text });
    else await runtime.client.call({ type: "follow_up", message: entry.text });
  }
  if (taken === undefined) return undefined;
  const images = takeQueuedImages(runtime, taken.text);
  return images === undefined ? { ...taken } : { ...taken, images };
}

async function reportingFailure(store: RuntimeStore, runtime: AgentRuntime, step: () => Promise<void>): Promise<void> {
  try {
    await step();
  } catch (failure) {
    addNotice(store, runtime, "error", errorText(failure));
  }
}

export function cancelQueued(store: RuntimeStore, runtime: AgentRuntime, index: number): Promise<void> {
  return reportingFailure(store, runtime, async () => {
    await takeQueuedEntry(runtime, index);
  });
}

/** The entry goes back to the composer, without the Cowork prefix. */
export function editQueued(store: RuntimeStore, runtime: AgentRuntime, index: number): Promise<void> {
  return reportingFailure(store, runtime, async () => {
    const entry = await takeQueuedEntry(runtime, index);
    if (entry !== undefined) store.host.reuse(stripCoworkPrefix(entry.text), entry.images);
  });
}

export function steerQueued(store: RuntimeStore, runtime: AgentRuntime, index: number): Promise<void> {
  return reportingFailure(store, runtime, async () => {
    const entry = await takeQueuedEntry(runtime, index);
    if (entry === undefined) return;
    const images = entry.images !== undefined && entry.images.length > 0 ? { images: entry.images } : {};
    if (runtime.chat.running && entry.kind === "followUp") {
      await runtime.client.call({ type: "steer", message: entry.text, ...images });
      return;
    }
    // A steering message is already next in line; to go now it must interrupt the run.
    if (runtime.chat.running) await runtime.client.call({ type: "abort" });
    await runtime.client.call({ type: "prompt", message: entry.text, ...images });
  });
}
