// The one way a runtime's chat changes, and what follows a change: refreshes
// after a run, the held messages after a compaction, and the dialog timers.
import type { AgentNotifyRequest } from "../agent/requests";
import { reduceChat } from "../chat/state";
import type { ChatAction, NoticeLevel } from "../chat/types";
import { reconcileQueuedImages } from "./queued_images";
import { notifyRuntimeChanged, refreshContextStats, type RuntimeStore } from "./registry";
import type { AgentRuntime } from "./types";

/** A dialog answer as the message list builds it. */
export type DialogAnswer = { value: string } | { confirmed: boolean } | { cancelled: true };

const timerKey = (runtime: AgentRuntime, dialogId: string) => `${runtime.id}:${dialogId}`;

export function dispatchToRuntime(store: RuntimeStore, runtime: AgentRuntime, action: ChatAction): void {
  const wasRunning = runtime.chat.running;
  const wasCompacting = runtime.chat.compacting;
  runtime.chat = reduceChat(runtime.chat, action);
  followQueuedImages(runtime, action, wasRunning);
  if (store.runtimes.get(runtime.id) !== runtime) return; // disposed: nothing follows
  if (wasRunning && !runtime.chat.running) {
    const { host } = store;
    host.refreshUsage();
    void refreshContextStats(store, runtime);
    host.refreshMemory();
    const project = store.latest.project;
    if (project !== null) {
      host.refreshSessions(project);
      host.refreshGitAndFiles(project);
    }
  }
  if (wasCompacting && !runtime.chat.compacting) {
    void refreshContextStats(store, runtime);
    void store.sendHeld(store, runtime);
  }
  syncDialogTimers(store, runtime);
  notifyRuntimeChanged(store, runtime);
}

/** The queued images follow the agent's queue reports; when the run is over the queue is empty. */
function followQueuedImages(runtime: AgentRuntime, action: ChatAction, wasRunning: boolean): void {
  if (runtime.queuedImages.length === 0) return;
  if (wasRunning && !runtime.chat.running) runtime.queuedImages = [];
  else if (action.type === "record" && action.rec.type === "queue_update") {
    runtime.queuedImages = reconcileQueuedImages(runtime.queuedImages, runtime.chat.queued);
  }
}

/** One timer per dialog with a `timeout`; a timer whose dialog has gone is cleared. */
export function syncDialogTimers(store: RuntimeStore, runtime: AgentRuntime): void {
  const wanted = new Set<string>();
  for (const dialog of runtime.chat.dialogs) {
    const key = timerKey(runtime, dialog.id);
    wanted.add(key);
    if (dialog.timeout === undefined || store.dialogTimers.has(key)) continue;
    const dialogId = dialog.id;
    store.dialogTimers.set(
      key,
      setTimeout(() => {
        store.dialogTimers.delete(key);
        answerDialog(store, runtime, dialogId, { cancelled: true });
      }, dialog.timeout),
    );
  }
  const prefix = `${runtime.id}:`;
  for (const [key, timer] of [...store.dialogTimers]) {
    if (key.startsWith(prefix) && !wanted.has(key)) {
      clearTimeout(timer);
      store.dialogTimers.delete(key);
    }
  }
}

/** The dialog goes at once; the answer is sent without waiting, and a failed send is ignored. */
export function answerDialog(store: RuntimeStore, runtime: AgentRuntime, dialogId: string, answer: DialogAnswer): void {
  dispatchToRuntime(store, runtime, { type: "dialog_done", id: dialogId });
  const notification = { type: "extension_ui_response", id: dialogId, ...answer } as AgentNotifyRequest;
  runtime.client.notify(notification).catch(() => undefined);
}

export function addNotice(store: RuntimeStore, runtime: AgentRuntime, level: NoticeLevel, text: string): void {
  dispatchToRuntime(store, runtime, { type: "notice", level, text });
}
