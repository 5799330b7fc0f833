// Building an assistant turn's blocks from stream events and final content.
import { capOutput, contentText, isFiniteNumber, isRecord } from "./content";
import type { ContentBlock, ToolBlock } from "./types";

/** How far past the end a `contentIndex` may point; anything further appends. */
export const MAX_INDEX_GAP = 64;

const EMPTY_TEXT: ContentBlock = { kind: "text", text: "" };

function textOf(block: ContentBlock | undefined, kind: "text" | "thinking"): string {
  return block !== undefined && block.kind === kind ? block.text : "";
}

function argsOf(value: unknown): Record<string, unknown> {
  return isRecord(value) ? value : {};
}

function idText(value: unknown): string {
  if (typeof value === "string") return value;
  return isFiniteNumber(value) ? String(value) : "";
}

function sameBlock(a: ContentBlock | undefined, b: ContentBlock): boolean {
  if (a === undefined || a.kind !== b.kind) return false;
  if (a.kind === "tool" && b.kind === "tool") {
    return (
      a.id === b.id &&
      a.name === b.name &&
      a.args === b.args &&
      a.status === b.status &&
      a.output === b.output &&
      a.diff === b.diff
    );
  }
  return a.kind !== "tool" && b.kind !== "tool" && a.text === b.text;
}

/** The position an event names: a whole number not far past the end, else the end. */
function eventPosition(blocks: readonly ContentBlock[], index: unknown): number {
  if (typeof index === "number" && Number.isInteger(index) && index >= 0 && index <= blocks.length + MAX_INDEX_GAP) {
    return index;
  }
  return blocks.length;
}

const TEXT_EVENTS: Record<string, ["text" | "thinking", "start" | "delta" | "end"]> = {
  text_start: ["text", "start"],
  text_delta: ["text", "delta"],
  text_end: ["text", "end"],
  thinking_start: ["thinking", "start"],
  thinking_delta: ["thinking", "delta"],
  thinking_end: ["thinking", "end"],
};

function streamedBlock(old: ContentBlock | undefined, event: Record<string, unknown>): ContentBlock | null {
  const type = event.type;
  const textEvent = typeof type === "string" && Object.hasOwn(TEXT_EVENTS, type) ? TEXT_EVENTS[type] : undefined;
  if (textEvent !== undefined) {
    const [kind, step] = textEvent;
    if (step === "start") return { kind, text: "" };
    if (step === "delta") return { kind, text: textOf(old, kind) + (typeof event.delta === "string" ? event.delta : "") };
    return { kind, text: typeof event.content === "string" ? event.content : textOf(old, kind) };
  }
  if (type === "toolcall_start") {
    return {
      kind: "tool",
      id: idText(event.id),
      name: typeof event.toolName === "string" ? event.toolName : "tool",
      args: {},
      status: "pending",
    };
  }
  if (type === "toolcall_end" && isRecord(event.toolCall)) {
    const call = event.toolCall;
    const oldTool = old !== undefined && old.kind === "tool" ? old : undefined;
    const block: ToolBlock = {
      kind: "tool",
      id: typeof call.id === "string" ? call.id : (oldTool?.id ?? ""),
      name: typeof call.name === "string" ? call.name : "tool",
      args: argsOf(call.arguments),
      status: oldTool?.status ?? "pending",
    };
    if (oldTool?.output !== undefined) block.output = oldTool.output;
    return block;
  }
  return null;
}

/** Applies one streaming event; returns the same list when nothing changes. */
export function applyStreamEvent(blocks: ContentBlock[], event: unknown): ContentBlock[] {
  if (!isRecord(event)) return blocks;
  const position = eventPosition(blocks, event.contentIndex);
  const old = blocks[position];
  const block = streamedBlock(old, event);
  if (block === null || sameBlock(old, block)) return blocks;
  const next = blocks.slice();
  while (next.length < position) next.push(EMPTY_TEXT);
  next[position] = block;
  return next;
}

/** One part of a final message as a block, or null for parts that are not shown. */
export function blockFromContent(part: unknown, old: ContentBlock | undefined): ContentBlock | null {
  if (!isRecord(part)) return null;
  switch (part.type) {
    case "text":
      return { kind: "text", text: typeof part.text === "string" ? part.text : "" };
    case "thinking": {
      const text = typeof part.thinking === "string" ? part.thinking : "";
      if (part.redacted === true && text === "") return null;
      return { kind: "thinking", text };
    }
    case "toolCall": {
      const id = typeof part.id === "string" ? part.id : "";
      const block: ToolBlock = {
        kind: "tool",
        id,
        name: typeof part.name === "string" ? part.name : "tool",
        args: argsOf(part.arguments),
        status: "pending",
      };
      if (old !== undefined && old.kind === "tool" && old.id === id) {
        block.status = old.status;
        if (old.output !== undefined) block.output = old.output;
        if (old.diff !== undefined) block.diff = old.diff;
      }
      return block;
    }
    default:
      return null;
  }
}

/**
 * Blocks of a final content list, each part matched with the block at its position. What the
 * stream already built stays the same object (and the same list when all of it does), so that
 * the end of a long answer draws none of its text again.
 */
export function blocksFromContent(content: unknown[], old: readonly ContentBlock[]): ContentBlock[] {
  const blocks: ContentBlock[] = [];
  content.forEach((part, k) => {
    const block = blockFromContent(part, old[k]);
    if (block === null) return;
    const was = old[k];
    blocks.push(was !== undefined && sameBlock(was, block) ? was : block);
  });
  const unchanged = blocks.length === old.length && blocks.every((block, i) => block === old[i]);
  return unchanged ? (old as ContentBlock[]) : blocks;
}

/**
 * A tool block as its result leaves it: status, output and the diff from the result's details. The
 * live end of a call and a resumed history both go through here, so a reopened session shows the
 * same review rows as the live run.
 */
export function finishToolBlock(block: ToolBlock, result: { content: unknown; details: unknown }, isError: boolean): ToolBlock {
  const done: ToolBlock = { ...block, status: isError ? "error" : "done", output: capOutput(contentText(result.content)) };
  const diff = isRecord(result.details) ? result.details.diff : undefined;
  if (typeof diff === "string" && diff !== "") done.diff = capOutput(diff);
  return done;
}
