// Path-copying updates of a conversation's items: only the changed item and
// the lists above it are new; an update that changes nothing keeps identity.
import type { AssistantItem, ChatItem, ChatState, ShellItem, ToolBlock } from "./types";

export function appendItem(state: ChatState, make: (id: string) => ChatItem): ChatState {
  return { ...state, items: [...state.items, make(`i${state.nextId}`)], nextId: state.nextId + 1 };
}

export function replaceItem(state: ChatState, index: number, item: ChatItem | null): ChatState {
  const old = state.items[index];
  if (old === undefined || old === item) return state;
  const items = state.items.slice();
  if (item === null) items.splice(index, 1);
  else items[index] = item;
  return { ...state, items };
}

export function lastAssistantIndex(items: readonly ChatItem[]): number {
  for (let i = items.length - 1; i >= 0; i -= 1) {
    if (items[i]?.kind === "assistant") return i;
  }
  return -1;
}

/** Applies `change` to every item of one kind; the list is new only when an item is. */
export function mapItems(items: ChatItem[], change: (item: ChatItem) => ChatItem): ChatItem[] {
  let out: ChatItem[] | null = null;
  items.forEach((item, i) => {
    const next = change(item);
    if (next !== item) {
      out ??= items.slice();
      out[i] = next;
    }
  });
  return out ?? items;
}

/** The newest tool block with `toolCallId`, changed by `change`. */
export function updateToolBlock(
  state: ChatState,
  toolCallId: string,
  change: (block: ToolBlock) => ToolBlock,
): ChatState {
  for (let i = state.items.length - 1; i >= 0; i -= 1) {
    const item = state.items[i];
    if (item?.kind !== "assistant") continue;
    const k = item.blocks.findIndex((b) => b.kind === "tool" && b.id === toolCallId);
    const block = item.blocks[k];
    if (block === undefined || block.kind !== "tool") continue;
    const next = change(block);
    if (next === block) return state;
    const blocks = item.blocks.slice();
    blocks[k] = next;
    const updated: AssistantItem = { ...item, blocks };
    return replaceItem(state, i, updated);
  }
  return state;
}

export function updateShellItem(state: ChatState, id: string, change: (item: ShellItem) => ShellItem): ChatState {
  const index = state.items.findIndex((item) => item.kind === "shell" && item.id === id);
  const item = state.items[index];
  if (item === undefined || item.kind !== "shell") return state;
  return replaceItem(state, index, change(item));
}

/** The end of a run: what is still waiting or streaming is over. */
export function settleItems(items: ChatItem[], cancelShells: boolean): ChatItem[] {
  return mapItems(items, (item) => {
    if (item.kind === "compaction" && item.status === "running") return { ...item, status: "aborted" };
    if (item.kind === "assistant" && item.streaming) return { ...item, streaming: false };
    if (cancelShells && item.kind === "shell" && item.status === "running") return { ...item, status: "cancelled" };
    return item;
  });
}

export function withoutMetas(state: ChatState): ChatState {
  if (state.permissionMeta === undefined && state.questionMeta === undefined) return state;
  const { permissionMeta: _p, questionMeta: _q, ...rest } = state;
  return rest;
}
