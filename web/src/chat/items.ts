// Path-copying updates of a conversation's items: only the changed item and
// the lists above it are new; an update that changes nothing keeps identity.
import type { AssistantItem, ChatItem, ChatState, ShellItem, ToolBlock } from "./types";

export function appendItem(state: ChatState, make: (id: string) => ChatItem): ChatState {
  return { ...state, items: [...state.items, make(`i${state.nextId}`)], nextId: state.nextId + 1 };
}

// A streaming turn replaces the same item thousands of times in a row. Copying
// the whole list for each of those would make one delta cost more the longer
// the conversation is, so a replacement keeps the previous list as its base
// and builds its own list only when someone reads `items` (once per render,
// not once per delta). What a reader sees is an ordinary, unchanging array:
// the first read builds it and every later read returns that same array.
type Pending = { state: ChatState | null; base: readonly ChatItem[]; index: number; item: ChatItem; built: ChatItem[] | null };

// The few newest replaced states, so the next replacement can find its base
// without building the list (one entry per conversation that is streaming).
const RECENT = 8;
const recent: Pending[] = [];

function pendingOf(state: ChatState): Pending | undefined {
  for (const p of recent) if (p.state === state) return p.built === null ? p : undefined;
  return undefined;
}

function withReplacement(state: ChatState, base: readonly ChatItem[], index: number, item: ChatItem): ChatState {
  const p: Pending = { state: null, base, index, item, built: null };
  // Fields are written out (not spread) so that copying never builds the old list.
  const next: ChatState = {
    get items(): ChatItem[] {
      if (p.built === null) {
        const items = p.base.slice();
        items[p.index] = p.item;
        p.built = items;
        p.base = items; // let go of the old list
      }
      return p.built;
    },
    running: state.running,
    compacting: state.compacting,
    queued: state.queued,
    dialogs: state.dialogs,
    status: state.status,
    widgets: state.widgets,
    todos: state.todos,
    nextId: state.nextId,
  };
  if (state.capabilities !== undefined) next.capabilities = state.capabilities;
  if (state.permissionMeta !== undefined) next.permissionMeta = state.permissionMeta;
  if (state.questionMeta !== undefined) next.questionMeta = state.questionMeta;
  if (state.reviewing !== undefined) next.reviewing = state.reviewing;
  if (state.sessionName !== undefined) next.sessionName = state.sessionName;
  if (state.editorText !== undefined) next.editorText = state.editorText;
  p.state = next;
  recent.unshift(p);
  if (recent.length > RECENT) recent.pop();
  return next;
}

/** The item at `index`, without building a pending list. */
export function itemAt(state: ChatState, index: number): ChatItem | undefined {
  const p = pendingOf(state);
  if (p === undefined) return state.items[index];
  return index === p.index ? p.item : p.base[index];
}

function itemCount(state: ChatState): number {
  return pendingOf(state)?.base.length ?? state.items.length;
}

export function replaceItem(state: ChatState, index: number, item: ChatItem | null): ChatState {
  const old = itemAt(state, index);
  if (old === undefined || old === item) return state;
  if (item === null) {
    const items = state.items.slice();
    items.splice(index, 1);
    return { ...state, items };
  }
  const p = pendingOf(state);
  return withReplacement(state, p !== undefined && p.index === index ? p.base : state.items, index, item);
}

export function lastAssistantIndex(state: ChatState): number {
  for (let i = itemCount(state) - 1; i >= 0; i -= 1) {
    if (itemAt(state, i)?.kind === "assistant") return i;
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
