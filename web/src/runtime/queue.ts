// The messages waiting in the agent's queue: taking one out to cancel, edit
// or steer it, and sending the others back, each with its images.
import { isRecord, stripCoworkPrefix } from "../chat/content";
import type { QueuedMessage } from "../chat/types";
import { errorText } from "../shell/error_text";
import { addNotice } from "./dispatch";
import { forgetQueuedImages, imagesOfEntries, rememberQueuedImages } from "./queued_images";
import { readTexts } from "./readers";
import { handBack } from "./send";
import type { RuntimeStore } from "./registry";
import type { AgentRuntime, ImageList } from "./types";

export type TakenEntry = QueuedMessage & { images?: ImageList };

/** How long a steer waits for an aborted run to settle before it sends the entry anyway. */
const SETTLE_WAIT_MS = 5_000;

/** Empties the agent's queue and gives back every entry, in order, with its images. */
async function takeAllEntries(runtime: AgentRuntime): Promise<TakenEntry[]> {
  // The agent reports its emptied queue before it answers, which ends the records: read them first.
  const records = runtime.queuedImages;
  const answer = await runtime.client.call({ type: "clear_queue" });
  const lists = isRecord(answer.data) ? answer.data : answer;
  const entries: QueuedMessage[] = [
    ...readTexts(lists.steering).map((text) => ({ kind: "steer" as const, text })),
    ...readTexts(lists.followUp).map((text) => ({ kind: "followUp" as const, text })),
  ];
  const images = imagesOfEntries(records, entries);
  runtime.queuedImages = [];
  return entries.map((entry, i) => {
    const own = images[i];
    return own === undefined ? entry : { ...entry, images: own };
  });
}

const withImages = (entry: TakenEntry) => (entry.images !== undefined && entry.images.length > 0 ? { images: entry.images } : {});

/** Puts one entry (back) into the agent's queue as its kind, images included. */
async function queueEntry(runtime: AgentRuntime, entry: TakenEntry): Promise<void> {
  const record = rememberQueuedImages(runtime, entry.kind, entry.text, entry.images);
  try {
    if (entry.kind === "steer") await runtime.client.call({ type: "steer", message: entry.text, ...withImages(entry) });
    else await runtime.client.call({ type: "follow_up", message: entry.text, ...withImages(entry) });
  } catch (failure) {
    forgetQueuedImages(runtime, record);
    throw failure;
  }
}

/** Entries that could not be queued again go back to the composer rather than vanish. */
async function queueAgain(store: RuntimeStore, runtime: AgentRuntime, entries: readonly TakenEntry[]): Promise<void> {
  for (const [i, entry] of entries.entries()) {
    try {
      await queueEntry(runtime, entry);
    } catch (failure) {
      handBack(store, entries.slice(i));
      throw failure;
    }
  }
}

/** The entry at `index` and the others; none when the index is outside the list. */
function split(entries: TakenEntry[], index: number): { taken?: TakenEntry; others: TakenEntry[] } {
  const taken = Number.isInteger(index) ? entries[index] : undefined;
  return taken === undefined ? { others: entries } : { taken, others: entries.filter((entry) => entry !== taken) };
}

/** Empties the agent's queue, re-queues every entry but the one at `index`, and returns that one. */
export async function takeQueuedEntry(store: RuntimeStore, runtime: AgentRuntime, index: number): Promise<TakenEntry | undefined> {
  const { taken, others } = split(await takeAllEntries(runtime), index);
  await queueAgain(store, runtime, others);
  return taken;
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
    await takeQueuedEntry(store, runtime, index);
  });
}

/** The entry goes back to the composer, without the Cowork prefix. */
export function editQueued(store: RuntimeStore, runtime: AgentRuntime, index: number): Promise<void> {
  return reportingFailure(store, runtime, async () => {
    const entry = await takeQueuedEntry(store, runtime, index);
    if (entry !== undefined) store.host.reuse(stripCoworkPrefix(entry.text), entry.images);
  });
}

/** Until the chat's run is over (bounded): the agent answers an abort as soon as it started it. */
async function runSettled(runtime: AgentRuntime): Promise<void> {
  const end = Date.now() + SETTLE_WAIT_MS;
  while (runtime.chat.running && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 10));
}

/**
 * A follow-up moves to the front of the line; a steering message (already at
 * the front) interrupts the run. The agent empties its queue on an abort, so
 * the others are queued again only after the steered message is on its way.
 */
export function steerQueued(store: RuntimeStore, runtime: AgentRuntime, index: number): Promise<void> {
  return reportingFailure(store, runtime, async () => {
    const { taken, others } = split(await takeAllEntries(runtime), index);
    if (taken === undefined) return queueAgain(store, runtime, others);
    if (runtime.chat.running && taken.kind === "followUp") {
      await queueAgain(store, runtime, [...others, { kind: "steer", text: taken.text, ...withImages(taken) }]);
      return;
    }
    try {
      if (runtime.chat.running) {
        await runtime.client.call({ type: "abort" });
        await runSettled(runtime);
      }
      await runtime.client.call({ type: "prompt", message: taken.text, ...withImages(taken) });
    } catch (failure) {
      handBack(store, [taken, ...others]);
      throw failure;
    }
    await queueAgain(store, runtime, others);
  });
}
