import { describe, expect, it } from "vitest";
import { applyRecord } from "./records";
import { applyAll, delta } from "./testing/run";
import { deepFreeze } from "./testing/freeze";
import type { ChatState } from "./types";

const start = [
  { type: "message_start", message: { role: "user", content: "hi" } },
  { type: "message_start", message: { role: "assistant" } },
];

const lastText = (state: ChatState) => {
  const item = state.items.at(-1);
  return item?.kind === "assistant" && item.blocks[0]?.kind === "text" ? item.blocks[0].text : null;
};

// No freezing here: freezing reads `items`, and these tests are about states
// whose list has not been read yet.
const apply = (state: ChatState, ...records: unknown[]) => records.reduce<ChatState>(applyRecord, state);

describe("states built while a turn streams", () => {
  it("each keep their own items, read in any order, and the same array on every read", () => {
    const states: ChatState[] = [applyAll(start)];
    for (const word of ["a", "b", "c", "d"]) states.push(apply(states.at(-1) as ChatState, delta(word)));
    for (const k of [3, 1, 4, 2, 0, 3]) {
      const state = states[k] as ChatState;
      expect(lastText(state)).toBe(k === 0 ? null : "abcd".slice(0, k));
      expect(state.items).toBe(state.items);
      expect(state.items[0]).toBe(states[0]?.items[0]); // unchanged items are shared
    }
    const copy = { ...states[4] };
    expect(copy).toEqual(states[4]);
    expect(Object.getOwnPropertyDescriptor(copy, "items")?.get).toBeUndefined();
  });

  it("stay correct when many conversations stream in turns", () => {
    let chats = Array.from({ length: 12 }, (_, n) => applyAll([...start, delta(`#${n}:`)]));
    for (let round = 0; round < 5; round += 1) chats = chats.map((state) => apply(state, delta(String(round))));
    expect(chats.map(lastText)).toEqual(chats.map((_, n) => `#${n}:01234`));
    expect(chats.every((state) => state.items.length === 2)).toBe(true);
  });

  it("carry every other field along", () => {
    const named = deepFreeze(applyAll([...start, { type: "session_info_changed", name: "N" }, { type: "agent_start" }]));
    const next = applyAll([delta("x")], named);
    expect({ ...next, items: null }).toEqual({ ...named, items: null });
  });
});
