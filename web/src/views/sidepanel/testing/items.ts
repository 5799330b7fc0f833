// Small builders for conversations with tool calls, for the side panel's tests.
import type { AssistantItem, ToolBlock } from "../../../chat/types";

export const tool = (id: string, name: string, args: Record<string, unknown>, extra: Partial<ToolBlock> = {}): ToolBlock => ({
  kind: "tool",
  id,
  name,
  args,
  status: "done",
  ...extra,
});

export const assistant = (id: string, ...blocks: ToolBlock[]): AssistantItem => ({ kind: "assistant", id, blocks, streaming: false });

/** Stands in for the conversation's tool summary: the `path` argument. */
export const summarizeByPath = (_: string, args: Record<string, unknown>) => (typeof args.path === "string" ? args.path : "");
