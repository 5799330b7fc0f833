import { describe, expect, it } from "vitest";
import type { QueuedMessage } from "../chat/types";
import { imagesOfEntries, queuedImageRecord, reconcileQueuedImages, type QueuedImageRecord } from "./queued_images";

const img = (data: string) => [{ type: "image" as const, data, mimeType: "image/png" }];
const follow = (text: string): QueuedMessage => ({ kind: "followUp", text });
const steer = (text: string): QueuedMessage => ({ kind: "steer", text });
const rec = (kind: QueuedMessage["kind"], text: string, data: string, seen = true): QueuedImageRecord => ({
  ...queuedImageRecord(kind, text, img(data)),
  seen,
});
const shown = (records: QueuedImageRecord[]) => records.map((r) => `${r.kind}:${r.text}:${r.images[0]!.data}:${r.seen ? "seen" : "new"}`);

describe("reconcileQueuedImages", () => {
  it.each([
    {
      what: "a report that holds the entry marks it seen",
      records: [rec("followUp", "a", "1", false)],
      queued: [follow("a")],
      after: ["followUp:a:1:seen"],
    },
    {
      what: "a report from before the entry keeps it",
      records: [rec("followUp", "a", "1", false)],
      queued: [],
      after: ["followUp:a:1:new"],
    },
    {
      what: "an entry the agent took goes, so a later message of the same text gets no old picture",
      records: [rec("followUp", "a", "1")],
      queued: [],
      after: [],
    },
    {
      what: "of two entries with one text, the one taken first goes",
      records: [rec("followUp", "a", "1"), rec("followUp", "a", "2")],
      queued: [follow("a")],
      after: ["followUp:a:1:seen"],
    },
    {
      what: "kinds are matched apart",
      records: [rec("steer", "a", "1"), rec("followUp", "a", "2")],
      queued: [follow("a")],
      after: ["followUp:a:2:seen"],
    },
    {
      what: "entries without images between them do not disturb the matching",
      records: [rec("followUp", "b", "1"), rec("followUp", "d", "2")],
      queued: [follow("a"), follow("b"), follow("c"), follow("d")],
      after: ["followUp:b:1:seen", "followUp:d:2:seen"],
    },
  ])("$what", ({ records, queued, after }) => {
    expect(shown(reconcileQueuedImages(records, queued))).toEqual(after);
  });
});

describe("imagesOfEntries", () => {
  it("gives each handed-back entry its own images, by position, not by text", () => {
    const records = [rec("steer", "x", "s"), rec("followUp", "a", "1"), rec("followUp", "a", "2", false)];
    const entries = [steer("x"), follow("a"), follow("b"), follow("a")];
    expect(imagesOfEntries(records, entries).map((list) => list?.[0]?.data)).toEqual(["s", "1", undefined, "2"]);
  });
});
