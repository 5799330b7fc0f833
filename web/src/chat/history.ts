// Rebuilds a resumed conversation's items from the agent's saved history.
import { blocksFromContent, finishToolBlock } from "./blocks";
import {
  capOutput,
  contentImages,
  contentText,
  isFiniteNumber,
  isRecord,
  shellStatus,
  stripCoworkPrefix,
} from "./content";
import { MEMORY_REVIEW_TYPE } from "./records";
import type { AssistantItem, ChatItem, CompactionItem, ShellItem, UserItem } from "./types";

function assistantItem(id: string, message: Record<string, unknown>, review: boolean): AssistantItem | null {
  if (!Array.isArray(message.content)) return null;
  let blocks = blocksFromContent(message.content, []);
  if (review) {
    blocks = blocks.filter((b) => b.kind === "tool");
    if (blocks.length === 0) return null;
  }
  const item: AssistantItem = { kind: "assistant", id, blocks, streaming: false };
  if (message.stopReason === "aborted") item.aborted = true;
  if (message.stopReason === "error") {
    const text = message.errorMessage;
    item.error = typeof text === "string" && text !== "" ? text : "error";
  }
  return item;
}

function shellItem(id: string, message: Record<string, unknown>): ShellItem {
  const exitCode = isFiniteNumber(message.exitCode) ? message.exitCode : undefined;
  const cancelled = message.cancelled === true;
  const item: ShellItem = {
    kind: "shell",
    id,
    command: typeof message.command === "string" ? message.command : "",
    status: shellStatus(exitCode === undefined ? { cancelled } : { exitCode, cancelled }),
    output: capOutput(typeof message.output === "string" ? message.output : ""),
  };
  if (exitCode !== undefined) item.exitCode = exitCode;
  if (message.truncated === true) item.truncated = true;
  if (message.excludeFromContext === true) item.excludeFromContext = true;
  return item;
}

/** Marks the tool block of `toolCallId` in the items built so far; nothing when none has it. */
function applyToolResult(items: ChatItem[], message: Record<string, unknown>): void {
  const toolCallId = message.toolCallId;
  for (let i = items.length - 1; i >= 0; i -= 1) {
    const item = items[i];
    if (item?.kind !== "assistant") continue;
    const k = item.blocks.findIndex((b) => b.kind === "tool" && b.id === toolCallId);
    const block = item.blocks[k];
    if (block === undefined || block.kind !== "tool") continue;
    const blocks = item.blocks.slice();
    blocks[k] = finishToolBlock(block, { content: message.content, details: message.details }, message.isError === true);
    items[i] = { ...item, blocks };
    return;
  }
}

export function historyToItems(messages: unknown): ChatItem[] {
  if (!Array.isArray(messages)) return [];
  const items: ChatItem[] = []; // built locally, then handed out
  let review = false;
  messages.forEach((message: unknown, index) => {
    if (!isRecord(message)) return;
    const id = `h${index + 1}`;
    switch (message.role) {
      case "custom":
        if (message.customType === MEMORY_REVIEW_TYPE) review = true;
        return;
      case "user": {
        review = false;
        const text = stripCoworkPrefix(contentText(message.content));
        const images = contentImages(message.content);
        if (text === "" && images === undefined) return;
        const item: UserItem = { kind: "user", id, text };
        if (images !== undefined) item.images = images;
        items.push(item);
        return;
      }
      case "assistant": {
        const item = assistantItem(id, message, review);
        if (item !== null) items.push(item);
        return;
      }
      case "compactionSummary": {
        const item: CompactionItem = { kind: "compaction", id, status: "done", reason: "unknown" };
        if (isFiniteNumber(message.tokensBefore)) item.tokensBefore = message.tokensBefore;
        items.push(item);
        return;
      }
      case "bashExecution":
        items.push(shellItem(id, message));
        return;
      case "toolResult":
        if (typeof message.toolCallId === "string") applyToolResult(items, message);
        return;
      default:
        return;
    }
  });
  return items;
}
