// The images of messages that wait in the agent's queue. The agent reports its
// queue as texts only, so each record stands for one queue entry and follows
// that entry through the agent's reports until the agent takes or drops it.
import type { QueuedMessage } from "../chat/types";
import type { AgentRuntime, ImageList, QueuedImageRecord } from "./types";

export type { QueuedImageRecord };

/**
 * Matches records, in order, to the entries of their kind; each entry takes at
 * most one record. Gives for each record the position it matched, or -1.
 */
function match(records: readonly QueuedImageRecord[], entries: readonly QueuedMessage[]): number[] {
  const next: Record<QueuedMessage["kind"], number> = { steer: 0, followUp: 0 };
  return records.map((record) => {
    for (let i = next[record.kind]; i < entries.length; i += 1) {
      const entry = entries[i]!;
      if (entry.kind !== record.kind || entry.text !== record.text) continue;
      next[record.kind] = i + 1;
      return i;
    }
    return -1;
  });
}

/**
 * The records after the agent reported its queue: a record that the report
 * holds is kept (and now seen); a seen record that it no longer holds was
 * taken, run or cleared and goes. An unseen record stays, since the report may
 * predate the entry.
 */
export function reconcileQueuedImages(
  records: readonly QueuedImageRecord[],
  queued: readonly QueuedMessage[],
): QueuedImageRecord[] {
  const positions = match(records, queued);
  return records.flatMap((record, i) => {
    if (positions[i]! >= 0) return [record.seen ? record : { ...record, seen: true }];
    return record.seen ? [] : [record];
  });
}

/** The images of each entry of a queue the agent handed back (by position), from the records. */
export function imagesOfEntries(
  records: readonly QueuedImageRecord[],
  entries: readonly QueuedMessage[],
): (ImageList | undefined)[] {
  const found: (ImageList | undefined)[] = entries.map(() => undefined);
  match(records, entries).forEach((position, i) => {
    if (position >= 0) found[position] = records[i]!.images;
  });
  return found;
}

let nextRecordId = 1;

/** A new record for an entry about to go to the agent's queue. */
export const queuedImageRecord = (kind: QueuedMessage["kind"], text: string, images: ImageList): QueuedImageRecord => ({
  id: nextRecordId++,
  kind,
  text,
  images,
  seen: false,
});

/** Records the images of a message before it goes to the agent's queue; the record is returned. */
export function rememberQueuedImages(
  runtime: AgentRuntime,
  kind: QueuedMessage["kind"],
  text: string,
  images: ImageList | undefined,
): QueuedImageRecord | undefined {
  if (images === undefined || images.length === 0) return undefined;
  const record = queuedImageRecord(kind, text, images);
  runtime.queuedImages = [...runtime.queuedImages, record];
  return record;
}

/** Drops a record again (its message never reached the queue). */
export function forgetQueuedImages(runtime: AgentRuntime, record: QueuedImageRecord | undefined): void {
  if (record !== undefined) runtime.queuedImages = runtime.queuedImages.filter((r) => r.id !== record.id);
}
