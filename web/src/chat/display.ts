// Arranging a conversation's items for display. Pure; inputs are not changed.
import { isBlank } from "./content";
import type { AssistantItem, ChatItem, ContentBlock, TextBlock } from "./types";

function hasToolBlock(item: AssistantItem): boolean {
  return item.blocks.some((b) => b.kind === "tool");
}

function isPlainTurn(item: ChatItem): item is AssistantItem {
  return item.kind === "assistant" && item.error === undefined && item.aborted !== true;
}

/** A turn's closing answer: no error, abort or tool step, and some text that is not blank. */
export function isFinalAnswer(item: AssistantItem): boolean {
  return (
    item.error === undefined &&
    item.aborted !== true &&
    !hasToolBlock(item) &&
    item.blocks.some((b) => b.kind === "text" && !isBlank(b.text))
  );
}

/** The same merged item as before when nothing in it changed, so that views can compare by identity. */
function reuse(merged: AssistantItem, before: ChatItem | undefined): AssistantItem {
  if (before === undefined || before.kind !== "assistant" || before.streaming !== merged.streaming || before.review !== merged.review) return merged;
  if (before.blocks.length !== merged.blocks.length || before.blocks.some((block, i) => block !== merged.blocks[i])) return merged;
  return before;
}

function mergeTurn(turn: AssistantItem[], before: ReadonlyMap<string, ChatItem>): ChatItem[] {
  const first = turn[0];
  const last = turn[turn.length - 1];
  if (first === undefined || last === undefined || !turn.some(hasToolBlock)) return turn;
  const keepFinal = isFinalAnswer(last);
  const steps = keepFinal ? turn.slice(0, -1) : turn;
  const merged: AssistantItem = {
    kind: "assistant",
    id: first.id,
    blocks: steps.flatMap((item) => item.blocks),
    streaming: steps[steps.length - 1]?.streaming ?? false,
  };
  if (steps.every((item) => item.review === true)) merged.review = true;
  const kept = reuse(merged, before.get(first.id));
  return keepFinal ? [kept, last] : [kept];
}

/**
 * `previous`, an earlier result for the same conversation, lends its merged items where their
 * blocks are still the same, so that only changed turns are new objects.
 */
export function groupAssistantTurns(items: ChatItem[], previous: readonly ChatItem[] = []): ChatItem[] {
  const before = new Map<string, ChatItem>();
  for (const item of previous) if (item.kind === "assistant") before.set(item.id, item);
  const out: ChatItem[] = [];
  let turn: AssistantItem[] = [];
  const flush = () => {
    if (turn.length > 0) out.push(...mergeTurn(turn, before));
    turn = [];
  };
  for (const item of items) {
    if (!isPlainTurn(item)) {
      flush();
      out.push(item);
      continue;
    }
    const previousItem = turn[turn.length - 1];
    if (previousItem !== undefined && (previousItem.review === true) !== (item.review === true)) flush();
    turn.push(item);
  }
  flush();
  return out;
}

export type TurnSegment =
  | { kind: "text"; key: string; block: TextBlock }
  | { kind: "activity"; key: string; blocks: ContentBlock[]; isLast: boolean };

function isBlankBlock(block: ContentBlock): boolean {
  return block.kind !== "tool" && isBlank(block.text);
}

export function splitTurnSegments(blocks: readonly ContentBlock[]): TurnSegment[] {
  const segments: TurnSegment[] = [];
  let run: ContentBlock[] = [];
  let runStart = -1;
  const flush = (reachesEnd: boolean) => {
    const shown = run.filter((b) => !isBlankBlock(b));
    if (shown.length > 0) segments.push({ kind: "activity", key: `act-${runStart}`, blocks: shown, isLast: reachesEnd });
    run = [];
    runStart = -1;
  };
  blocks.forEach((block, position) => {
    if (block.kind === "text" && !isBlank(block.text)) {
      flush(false);
      segments.push({ kind: "text", key: `txt-${position}`, block });
      return;
    }
    // A blank text block only joins a run that has begun; outside one it gives nothing.
    if (block.kind === "text" && run.length === 0) return;
    if (run.length === 0) runStart = position;
    run.push(block);
  });
  flush(true);
  return segments;
}
