import { applyRecord } from "../records";
import { emptyChatState } from "../state";
import type { ChatState } from "../types";
import { deepFreeze } from "./freeze";

/** Applies records one by one, each state and record frozen first. */
export function applyAll(records: unknown[], start: ChatState = emptyChatState): ChatState {
  return records.reduce<ChatState>((state, record) => applyRecord(deepFreeze(state), deepFreeze(record)), start);
}

export const delta = (text: string, contentIndex = 0) => ({
  type: "message_update",
  assistantMessageEvent: { type: "text_delta", contentIndex, delta: text },
});

export const ui = (fields: Record<string, unknown>) => ({ type: "extension_ui_request", ...fields });
