import { describe, expect, it } from "vitest";
import { applyStreamEvent, blockFromContent } from "./blocks";
import { deepFreeze } from "./testing/freeze";
import type { ContentBlock } from "./types";

const text = (t: string): ContentBlock => ({ kind: "text", text: t });
const thinking = (t: string): ContentBlock => ({ kind: "thinking", text: t });
const tool = (fields: Partial<ContentBlock & { kind: "tool" }> = {}): ContentBlock => ({
  kind: "tool", id: "t1", name: "bash", args: {}, status: "pending", ...fields,
});

describe("applyStreamEvent", () => {
  it.each<[string, ContentBlock[], Record<string, unknown>, ContentBlock[]]>([
    ["text_start appends", [], { type: "text_start" }, [text("")]],
    ["text_delta extends", [text("ab")], { type: "text_delta", contentIndex: 0, delta: "c" }, [text("abc")]],
    ["text_delta on another kind starts empty", [thinking("x")], { type: "text_delta", contentIndex: 0, delta: "c" }, [text("c")]],
    ["text_delta past the end fills the gap", [text("a")], { type: "text_delta", contentIndex: 3, delta: "d" }, [text("a"), text(""), text(""), text("d")]],
    ["text_end takes the final content", [text("ab")], { type: "text_end", contentIndex: 0, content: "abc!" }, [text("abc!")]],
    ["text_end without content keeps the text", [text("ab"), text("x")], { type: "text_end", contentIndex: 1 }, [text("ab"), text("x")]],
    ["thinking_delta", [text("a"), thinking("hm")], { type: "thinking_delta", contentIndex: 1, delta: "m" }, [text("a"), thinking("hmm")]],
    ["thinking_end on a text block", [text("a")], { type: "thinking_end", contentIndex: 0 }, [thinking("")]],
    ["toolcall_start", [text("a")], { type: "toolcall_start", contentIndex: 1, id: 5 },
      [text("a"), { kind: "tool", id: "5", name: "tool", args: {}, status: "pending" }]],
    ["toolcall_end keeps status and output", [tool({ status: "running", output: "so far" })],
      { type: "toolcall_end", contentIndex: 0, toolCall: { name: "edit", arguments: { path: "a" } } },
      [{ kind: "tool", id: "t1", name: "edit", args: { path: "a" }, status: "running", output: "so far" }]],
    ["toolcall_end on a text block", [text("a")], { type: "toolcall_end", contentIndex: 0, toolCall: { id: "t9", arguments: [1] } },
      [{ kind: "tool", id: "t9", name: "tool", args: {}, status: "pending" }]],
    ["a negative index appends", [text("a")], { type: "text_start", contentIndex: -1 }, [text("a"), text("")]],
    ["a fractional index appends", [text("a")], { type: "text_delta", contentIndex: 0.5, delta: "b" }, [text("a"), text("b")]],
    ["a huge index appends", [text("a")], { type: "text_delta", contentIndex: 1e12, delta: "b" }, [text("a"), text("b")]],
    ["an index as text appends", [text("a")], { type: "text_delta", contentIndex: "0", delta: "b" }, [text("a"), text("b")]],
  ])("%s", (_name, blocks, event, expected) => {
    expect(applyStreamEvent(deepFreeze(blocks), deepFreeze(event))).toEqual(expected);
  });

  it.each<[string, unknown]>([
    ["an unknown event", { type: "usage", contentIndex: 0 }],
    ["toolcall_end without a tool call", { type: "toolcall_end", contentIndex: 0 }],
    ["a delta that adds nothing", { type: "text_delta", contentIndex: 0, delta: "" }],
    ["a delta that is not text", { type: "text_delta", contentIndex: 0, delta: 7 }],
    ["not an object", "text_delta"],
  ])("returns the same blocks for %s", (_name, event) => {
    const blocks = deepFreeze([text("a")]);
    expect(applyStreamEvent(blocks, event)).toBe(blocks);
  });
});

describe("blockFromContent", () => {
  const old = tool({ id: "t1", status: "done", output: "out", diff: "d" });
  it.each<[string, unknown, ContentBlock | undefined, ContentBlock | null]>([
    ["text", { type: "text", text: "hi" }, undefined, text("hi")],
    ["text without text", { type: "text" }, undefined, text("")],
    ["thinking", { type: "thinking", thinking: "hm" }, undefined, thinking("hm")],
    ["redacted thinking without text", { type: "thinking", redacted: true }, undefined, null],
    ["redacted thinking with text", { type: "thinking", redacted: true, thinking: "x" }, undefined, thinking("x")],
    ["a tool call matching the old block", { type: "toolCall", id: "t1", name: "bash", arguments: { c: 1 } }, old,
      { kind: "tool", id: "t1", name: "bash", args: { c: 1 }, status: "done", output: "out", diff: "d" }],
    ["a tool call with another id", { type: "toolCall", id: "t2" }, old, { kind: "tool", id: "t2", name: "tool", args: {}, status: "pending" }],
    ["an image", { type: "image", data: "x", mimeType: "image/png" }, undefined, null],
    ["null", null, undefined, null],
  ])("%s", (_name, part, oldBlock, expected) => {
    expect(blockFromContent(deepFreeze(part), oldBlock)).toEqual(expected);
  });
});
