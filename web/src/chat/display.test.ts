import { describe, expect, it } from "vitest";
import { groupAssistantTurns, splitTurnSegments } from "./display";
import { deepFreeze } from "./testing/freeze";
import type { AssistantItem, ChatItem, ContentBlock } from "./types";

const text = (t: string): ContentBlock => ({ kind: "text", text: t });
const thinking = (t: string): ContentBlock => ({ kind: "thinking", text: t });
const tool = (id: string): ContentBlock => ({ kind: "tool", id, name: "bash", args: {}, status: "done" });
const turn = (id: string, blocks: ContentBlock[], extra: Partial<AssistantItem> = {}): AssistantItem => ({
  kind: "assistant", id, blocks, streaming: false, ...extra,
});
const user: ChatItem = { kind: "user", id: "u", text: "go" };

describe("groupAssistantTurns", () => {
  it("merges the steps of a turn and keeps its final answer apart", () => {
    const items = deepFreeze<ChatItem[]>([
      user,
      turn("a1", [text("Looking"), tool("t1")]),
      turn("a2", [tool("t2")], { streaming: true }),
      turn("a3", [text("All done.")]),
    ]);
    expect(groupAssistantTurns(items)).toEqual([
      user,
      turn("a1", [text("Looking"), tool("t1"), tool("t2")], { streaming: true }),
      turn("a3", [text("All done.")]),
    ]);
  });

  it.each<[string, ChatItem[], string[]]>([
    ["turns without tool steps pass unchanged", [turn("a", [text("x")]), turn("b", [text("y")])], ["a", "b"]],
    ["an errored item splits turns", [turn("a", [tool("1")]), turn("e", [], { error: "x" }), turn("b", [tool("2")])], ["a", "e", "b"]],
    ["a change of review marking splits turns", [turn("a", [tool("1")]), turn("r", [tool("2")], { review: true })], ["a", "r"]],
    ["a last item with a tool step is merged", [turn("a", [tool("1")]), turn("b", [text("t"), tool("2")])], ["a"]],
    ["a blank last answer is merged", [turn("a", [tool("1")]), turn("b", [text("  ")])], ["a"]],
  ])("%s", (_n, items, ids) => {
    expect(groupAssistantTurns(deepFreeze(items)).map((i) => i.id)).toEqual(ids);
  });

  it("marks a merged turn as review only when all its items are", () => {
    const merged = groupAssistantTurns([turn("r1", [tool("1")], { review: true }), turn("r2", [tool("2")], { review: true })]);
    expect(merged).toEqual([turn("r1", [tool("1"), tool("2")], { review: true })]);
  });

  it("gives back an earlier merged turn whose blocks did not change, and a new one when they did", () => {
    const steps = turn("a1", [text("Looking"), tool("t1")]);
    const done = tool("t2");
    const first = groupAssistantTurns([user, steps, turn("a2", [done])]);
    expect(groupAssistantTurns([user, steps, turn("a2", [done])], first)[1]).toBe(first[1]);
    const grown = groupAssistantTurns([user, steps, turn("a2", [done, text("more")], { streaming: true })], first);
    expect(grown[1]).not.toBe(first[1]);
    expect((grown[1] as AssistantItem).blocks).toHaveLength(4);
  });
});

describe("splitTurnSegments", () => {
  it("alternates text and activity segments, skipping blank blocks", () => {
    const blocks = deepFreeze([text(" "), text("Intro"), thinking("hm"), text(""), tool("t1"), thinking(" "), text("Result"), tool("t2"), text("")]);
    expect(splitTurnSegments(blocks)).toEqual([
      { kind: "text", key: "txt-1", block: text("Intro") },
      { kind: "activity", key: "act-2", blocks: [thinking("hm"), tool("t1")], isLast: false },
      { kind: "text", key: "txt-6", block: text("Result") },
      { kind: "activity", key: "act-7", blocks: [tool("t2")], isLast: true },
    ]);
  });

  it("gives no segment for a run of blank thinking", () => {
    expect(splitTurnSegments([thinking(""), text("Answer")])).toEqual([{ kind: "text", key: "txt-1", block: text("Answer") }]);
  });
});
