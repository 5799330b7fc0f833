// The open conversations of one workspace shell: their map, the active one,
// the redraw signatures and the dialog timers. The lowest runtime module:
// the chat's changes, sending and each runtime's life all build on it.
import { answerData, readContextStats } from "./readers";
import type { AgentRuntime, LatestValues, RuntimeHost, RuntimeNative } from "./types";

export type RuntimeStore = {
  /** In creation order. */
  runtimes: Map<string, AgentRuntime>;
  activeId: string | null;
  counter: number;
  signatures: Map<string, string>;
  /** Keyed by runtime id, ":" and dialog id. */
  dialogTimers: Map<string, ReturnType<typeof setTimeout>>;
  /** Refreshed by the shell on every draw; asynchronous steps read it, never a captured copy. */
  latest: LatestValues;
  host: RuntimeHost;
  native: RuntimeNative;
  /** Sends what a compaction held back; sending builds on the chat's changes, so it is handed in. */
  sendHeld: (store: RuntimeStore, runtime: AgentRuntime) => Promise<void>;
};

export function activeRuntime(store: RuntimeStore): AgentRuntime | undefined {
  return store.activeId === null ? undefined : store.runtimes.get(store.activeId);
}

/** What a background runtime must change before the shell draws it again. */
export function runtimeSignature(runtime: AgentRuntime): string {
  const { chat } = runtime;
  return [
    chat.running ? 1 : 0,
    runtime.starting ? 1 : 0,
    runtime.crashed !== null ? 1 : 0,
    chat.compacting ? 1 : 0,
    chat.dialogs.length,
    chat.queued.length,
    runtime.sessionFile ?? "",
    chat.sessionName ?? "",
    chat.items.length,
  ].join("|");
}

/**
 * The active runtime always draws; another one only when its signature changed. The active one's
 * signature is taken as it stops being active, not on each of its thousands of streamed records.
 */
export function notifyRuntimeChanged(store: RuntimeStore, runtime: AgentRuntime): void {
  if (store.runtimes.get(runtime.id) !== runtime) return; // disposed meanwhile
  if (runtime.id === store.activeId) {
    store.host.draw();
    return;
  }
  const signature = runtimeSignature(runtime);
  if (store.signatures.get(runtime.id) === signature) return;
  store.signatures.set(runtime.id, signature);
  store.host.draw();
}

/** Makes a runtime the active one (the shell's activation also moves the project). */
export function setActiveRuntime(store: RuntimeStore, runtime: AgentRuntime | null): void {
  const left = activeRuntime(store);
  if (left !== undefined) store.signatures.set(left.id, runtimeSignature(left));
  store.activeId = runtime?.id ?? null;
  if (runtime !== null) store.signatures.set(runtime.id, runtimeSignature(runtime));
  store.host.draw();
}

export function clearDialogTimers(store: RuntimeStore, runtimeId?: string): void {
  const prefix = runtimeId === undefined ? "" : `${runtimeId}:`;
  for (const [key, timer] of [...store.dialogTimers]) {
    if (!key.startsWith(prefix)) continue;
    clearTimeout(timer);
    store.dialogTimers.delete(key);
  }
}

/** `get_session_stats` into `contextStats`; failures are ignored. */
export async function refreshContextStats(store: RuntimeStore, runtime: AgentRuntime): Promise<void> {
  try {
    const answer = await runtime.client.call({ type: "get_session_stats" });
    runtime.contextStats = readContextStats(answerData(answer));
    notifyRuntimeChanged(store, runtime);
  } catch {
    // Figures stay as they were.
  }
}
