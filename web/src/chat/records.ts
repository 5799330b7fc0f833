// How each agent record moves a conversation's state. Records come from an
// outside process: every key is type-checked and a wrong one counts as absent.
import { applyStreamEvent, blocksFromContent, finishToolBlock } from "./blocks";
import {
  asText,
  capOutput,
  contentImages,
  contentText,
  isFiniteNumber,
  isRecord,
  stripCoworkPrefix,
} from "./content";
import { applyUiRequest } from "./dialogs";
import {
  appendItem,
  itemAt,
  lastAssistantIndex,
  replaceItem,
  settleItems,
  updateShellItem,
  updateToolBlock,
  withoutMetas,
} from "./items";
import type {
  AssistantItem,
  ChatState,
  CompactionItem,
  CompactionReason,
  ContentBlock,
  DialogRequest,
  QueuedMessage,
  UserItem,
} from "./types";

export const MEMORY_REVIEW_TYPE = "zandrel-memory-review";

function agentSettled(state: ChatState): ChatState {
  const dialogs = state.dialogs.filter((d) => d.permission === undefined && d.question === undefined);
  const next: ChatState = {
    ...withoutMetas(state),
    reviewing: false,
    running: false,
    compacting: false,
    queued: state.queued.length === 0 ? state.queued : [],
    dialogs: dialogs.length === state.dialogs.length ? state.dialogs : dialogs,
    items: settleItems(state.items, false),
  };
  return next;
}

function messageStart(state: ChatState, message: Record<string, unknown>): ChatState {
  if (message.role === "user") {
    const images = contentImages(message.content);
    return appendItem(state, (id) => {
      const item: UserItem = { kind: "user", id, text: stripCoworkPrefix(contentText(message.content)) };
      if (images !== undefined) item.images = images;
      return item;
    });
  }
  if (message.role === "assistant") {
    return appendItem(state, (id) => {
      const item: AssistantItem = { kind: "assistant", id, blocks: [], streaming: true };
      if (state.reviewing === true) item.review = true;
      return item;
    });
  }
  return state;
}

function isReviewSkipped(item: AssistantItem, event: Record<string, unknown>): boolean {
  if (item.review !== true || typeof event.type !== "string") return false;
  return event.type.startsWith("text_") || event.type.startsWith("thinking_");
}

function messageUpdate(state: ChatState, event: unknown): ChatState {
  if (!isRecord(event)) return state;
  const index = lastAssistantIndex(state);
  const item = itemAt(state, index);
  // Events for a turn whose start was never seen must not rewrite a finished one.
  if (item?.kind !== "assistant" || !item.streaming || isReviewSkipped(item, event)) return state;
  const blocks = applyStreamEvent(item.blocks, event);
  return blocks === item.blocks ? state : replaceItem(state, index, { ...item, blocks });
}

/** The finished form of a turn, or null when a review turn has nothing to show. */
function finishedTurn(item: AssistantItem, message: Record<string, unknown>): AssistantItem | null {
  const stopReason = message.stopReason;
  let blocks: ContentBlock[] = Array.isArray(message.content)
    ? blocksFromContent(message.content, item.blocks)
    : item.blocks; // no final content: keep what was streamed
  if (item.review === true) {
    blocks = blocks.filter((b) => b.kind === "tool");
    if (blocks.length === 0 && stopReason !== "error") return null;
  }
  const done: AssistantItem = { ...item, blocks, streaming: false };
  if (stopReason === "aborted") done.aborted = true;
  if (stopReason === "error") {
    const text = message.errorMessage;
    done.error = typeof text === "string" && text !== "" ? text : "error";
  }
  return done;
}

function messageEnd(state: ChatState, message: Record<string, unknown>): ChatState {
  if (message.role !== "assistant") return state;
  const index = lastAssistantIndex(state);
  const item = itemAt(state, index);
  if (item !== undefined && item.kind === "assistant" && item.streaming) {
    return replaceItem(state, index, finishedTurn(item, message));
  }
  // No turn is streaming (its start was never seen): the final message becomes
  // a turn of its own rather than overwriting an earlier, finished one.
  const fresh: AssistantItem = { kind: "assistant", id: `i${state.nextId}`, blocks: [], streaming: true };
  if (state.reviewing === true) fresh.review = true;
  const done = finishedTurn(fresh, message);
  return done === null ? state : { ...state, items: [...state.items, done], nextId: state.nextId + 1 };
}

function dropToolDialogs(dialogs: DialogRequest[], toolCallId: string): DialogRequest[] {
  const bound = (d: DialogRequest) =>
    d.permission?.toolCallId === toolCallId ||
    d.permission?.parentToolCallId === toolCallId ||
    d.question?.toolCallId === toolCallId ||
    d.question?.parentToolCallId === toolCallId;
  const kept = dialogs.filter((d) => !bound(d));
  return kept.length === dialogs.length ? dialogs : kept;
}

function toolExecutionEnd(state: ChatState, record: Record<string, unknown>): ChatState {
  const toolCallId = record.toolCallId;
  if (typeof toolCallId !== "string") return state;
  const dialogs = dropToolDialogs(state.dialogs, toolCallId);
  const next = dialogs === state.dialogs ? state : { ...state, dialogs };
  const result = isRecord(record.result) ? record.result : {};
  return updateToolBlock(next, toolCallId, (block) =>
    finishToolBlock(block, { content: result.content, details: result.details }, record.isError === true),
  );
}

function queueUpdate(state: ChatState, record: Record<string, unknown>): ChatState {
  const queued: QueuedMessage[] = [];
  for (const [key, kind] of [["steering", "steer"], ["followUp", "followUp"]] as const) {
    const list = record[key];
    if (!Array.isArray(list)) continue;
    for (const text of list) if (typeof text === "string") queued.push({ kind, text });
  }
  if (queued.length === 0 && state.queued.length === 0) return state;
  return { ...state, queued };
}

function compactionReason(value: unknown): CompactionReason {
  return value === "manual" || value === "threshold" || value === "overflow" ? value : "unknown";
}

function compactionEnd(state: ChatState, record: Record<string, unknown>): ChatState {
  const result = isRecord(record.result) ? record.result : {};
  const error = typeof record.errorMessage === "string" && record.errorMessage !== "" ? record.errorMessage : undefined;
  const fields: Partial<CompactionItem> = {
    status: error !== undefined ? "failed" : record.aborted === true ? "aborted" : "done",
  };
  if (error !== undefined) fields.error = error;
  if (isFiniteNumber(result.tokensBefore)) fields.tokensBefore = result.tokensBefore;
  if (isFiniteNumber(result.estimatedTokensAfter)) fields.tokensAfter = result.estimatedTokensAfter;
  const last = state.items.findLastIndex((i) => i.kind === "compaction");
  const item = state.items[last];
  const settled = { ...state, compacting: false };
  if (item?.kind === "compaction" && item.status === "running") {
    return replaceItem(settled, last, { ...item, ...fields });
  }
  return appendItem(settled, (id) => ({
    kind: "compaction",
    id,
    reason: compactionReason(record.reason),
    status: "done",
    ...fields,
  }));
}

function notice(state: ChatState, level: "info" | "warning" | "error", text: string): ChatState {
  return appendItem(state, (id) => ({ kind: "notice", id, level, text }));
}

/** Moves the state by one agent record; unknown records leave it as it was. */
export function applyRecord(state: ChatState, record: unknown): ChatState {
  if (!isRecord(record)) return state;
  switch (record.type) {
    case "agent_start":
      return state.running ? state : { ...state, running: true };
    case "entry_appended":
      if (isRecord(record.entry) && record.entry.customType === MEMORY_REVIEW_TYPE && state.reviewing !== true) {
        return { ...state, reviewing: true };
      }
      return state;
    case "agent_settled":
      return agentSettled(state);
    case "message_start":
      return isRecord(record.message) ? messageStart(state, record.message) : state;
    case "message_update":
      return messageUpdate(state, record.assistantMessageEvent);
    case "message_end":
      return isRecord(record.message) ? messageEnd(state, record.message) : state;
    case "tool_execution_start": {
      if (typeof record.toolCallId !== "string") return state;
      const args = record.args;
      return updateToolBlock(state, record.toolCallId, (block) => {
        const useArgs = isRecord(args) && Object.keys(block.args).length === 0;
        if (block.status === "running" && !useArgs) return block;
        return { ...block, status: "running", args: useArgs ? args : block.args };
      });
    }
    case "tool_execution_update": {
      if (typeof record.toolCallId !== "string") return state;
      const partial = isRecord(record.partialResult) ? record.partialResult.content : undefined;
      const output = capOutput(contentText(partial));
      return updateToolBlock(state, record.toolCallId, (block) =>
        block.status === "running" && block.output === output ? block : { ...block, status: "running", output },
      );
    }
    case "tool_execution_end":
      return toolExecutionEnd(state, record);
    case "bash_execution_update": {
      const { id, delta } = record;
      if (typeof id !== "string" || typeof delta !== "string") return state;
      return updateShellItem(state, id, (item) => {
        const output = capOutput(item.output + delta);
        return output === item.output ? item : { ...item, output };
      });
    }
    case "queue_update":
      return queueUpdate(state, record);
    case "compaction_start":
      return appendItem({ ...state, compacting: true }, (id) => ({
        kind: "compaction",
        id,
        status: "running",
        reason: compactionReason(record.reason),
      }));
    case "compaction_end":
      return compactionEnd(state, record);
    case "auto_retry_end":
      return record.success === false ? notice(state, "error", asText(record.finalError)) : state;
    case "session_info_changed": {
      if (typeof record.name === "string") {
        return state.sessionName === record.name ? state : { ...state, sessionName: record.name };
      }
      if (state.sessionName === undefined) return state;
      const { sessionName: _name, ...rest } = state;
      return rest;
    }
    case "extension_error":
      return notice(state, "error", `${asText(record.event)}: ${asText(record.error)}`);
    case "extension_ui_request":
      return applyUiRequest(state, record);
    default:
      return state;
  }
}
