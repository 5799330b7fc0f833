// The conversation actions the views reach through the workspace shell. Each
// acts on the active runtime (nothing happens without one), except the
// permission mode, the language, the provider keys and the sign-out, which
// reach every runtime.
import { COMPACT_TIMEOUT_MS } from "../agent/requests";
import { errorText } from "../shell/error_text";
import type { ModelInfo } from "../shared/models";
import type { ChatState } from "../chat/types";
import { branchFromMessage } from "./branch";
import { addNotice, answerDialog, type DialogAnswer } from "./dispatch";
import { cancelQueued, editQueued, steerQueued } from "./queue";
import { answerData, readModel, readTexts } from "./readers";
import { imagesOfEntries } from "./queued_images";
import { handBack, sendPrompt } from "./send";
import { activeRuntime, refreshContextStats, type RuntimeStore } from "./registry";
import { disposeAllRuntimes, startRuntime } from "./store";
import type { AgentRuntime, ImageList } from "./types";

export const PLAN_STATUS_KEY = "zandrel-plan";

export const isPlanMode = (chat: ChatState): boolean => Object.prototype.hasOwnProperty.call(chat.status, PLAN_STATUS_KEY);

/** A call whose failure becomes a notice of the given level in the runtime. */
async function noticeOnFailure(
  store: RuntimeStore,
  runtime: AgentRuntime,
  level: "warning" | "error",
  step: () => Promise<unknown>,
): Promise<void> {
  try {
    await step();
  } catch (failure) {
    addNotice(store, runtime, level, errorText(failure));
  }
}

export async function chooseModel(store: RuntimeStore, runtime: AgentRuntime, model: ModelInfo): Promise<void> {
  try {
    const answer = await runtime.client.call({ type: "set_model", provider: model.provider, modelId: model.id });
    runtime.model = readModel(answer.data) ?? model;
  } catch (failure) {
    addNotice(store, runtime, "error", errorText(failure));
    return;
  }
  store.host.draw();
  try {
    const levels = readTexts(answerData(await runtime.client.call({ type: "get_available_thinking_levels" })).levels);
    if (levels.length > 0) runtime.thinkingLevels = levels;
    store.host.draw();
  } catch {
    // The earlier levels stay.
  }
}

export async function chooseThinkingLevel(store: RuntimeStore, runtime: AgentRuntime, level: string): Promise<void> {
  runtime.thinkingLevel = level;
  store.host.draw();
  await noticeOnFailure(store, runtime, "error", () => runtime.client.call({ type: "set_thinking_level", level }));
}

export async function compactContext(store: RuntimeStore, runtime: AgentRuntime): Promise<void> {
  await noticeOnFailure(store, runtime, "error", async () => {
    await runtime.client.call({ type: "compact" }, { timeoutMs: COMPACT_TIMEOUT_MS });
    await refreshContextStats(store, runtime);
  });
}

export const togglePlan = (store: RuntimeStore, runtime: AgentRuntime): Promise<void> =>
  noticeOnFailure(store, runtime, "error", () => runtime.client.call({ type: "prompt", message: "/plan" }));

const isHealthy = (runtime: AgentRuntime) => !runtime.starting && runtime.crashed === null;

/**
 * Runtimes started later get the new mode; live ones are told at once. The
 * shell keeps the shown mode itself; the mode is not stored.
 */
export async function changePermissionMode(store: RuntimeStore, mode: string): Promise<void> {
  store.latest.permissionMode = mode;
  store.host.permissionModeChanged(mode);
  const live = [...store.runtimes.values()].filter(isHealthy);
  await Promise.all(
    live.map((runtime) =>
      noticeOnFailure(store, runtime, "error", () => runtime.client.call({ type: "prompt", message: `/permissions ${mode}` })),
    ),
  );
}

/** Restarts every healthy idle runtime on its own session, so its agent picks up new settings. */
export async function restartIdleRuntimes(store: RuntimeStore): Promise<void> {
  const idle = [...store.runtimes.values()].filter(
    (runtime) =>
      isHealthy(runtime) && !runtime.chat.running && !runtime.chat.compacting && runtime.chat.dialogs.length === 0,
  );
  await Promise.all(idle.map((runtime) => startRuntime(store, runtime, runtime.sessionFile)));
}

export async function changeLanguage(store: RuntimeStore, code: string): Promise<void> {
  store.host.onLanguage(code);
  await store.native.setPrefs({ language: code, permissionMode: null }).catch(() => undefined);
  store.latest.language = code;
  await restartIdleRuntimes(store);
}

export async function signOutEverywhere(store: RuntimeStore): Promise<void> {
  await disposeAllRuntimes(store);
  await store.native.signOut(store.latest.language).catch(() => undefined);
  store.host.onSignedOut();
}

const PERMISSION_COMMAND = /^\/permissions\s+(ask|accept-edits|auto)\s*$/;

/**
 * A message from the composer. "/permissions MODE" is the mode change it names
 * for every conversation, so that the shown mode follows the agent's.
 * False when the message did not reach the agent.
 */
export async function sendMessage(store: RuntimeStore, runtime: AgentRuntime, text: string, images?: ImageList): Promise<boolean> {
  const mode = images === undefined || images.length === 0 ? PERMISSION_COMMAND.exec(text.trim())?.[1] : undefined;
  if (mode === undefined) return sendPrompt(store, runtime, text, images);
  await changePermissionMode(store, mode);
  return true;
}

/**
 * The stop button. The agent drops its queue with the run, so messages that
 * were waiting go back to the composer instead of vanishing.
 */
export async function stopRun(store: RuntimeStore, runtime: AgentRuntime): Promise<void> {
  const waiting = runtime.chat.queued;
  const images = imagesOfEntries(runtime.queuedImages, waiting);
  await noticeOnFailure(store, runtime, "warning", async () => {
    await runtime.client.call({ type: "abort" });
    if (waiting.length === 0 || runtime.chat.queued.length > 0) return;
    handBack(
      store,
      waiting.map((entry, i) => ({ text: entry.text, ...(images[i] === undefined ? {} : { images: images[i] }) })),
    );
  });
}

/** The actions as the views call them, bound to the store; each finds the active runtime when called. */
export type ConversationActions = {
  /** False when there is no conversation or the message did not reach the agent. */
  send(text: string, images?: ImageList): Promise<boolean>;
  stop(): Promise<void>;
  answerDialog(dialogId: string, answer: DialogAnswer): void;
  stopUserCommand(): Promise<void>;
  chooseModel(model: ModelInfo): Promise<void>;
  chooseThinkingLevel(level: string): Promise<void>;
  compact(): Promise<void>;
  togglePlan(): Promise<void>;
  steerQueued(index: number): Promise<void>;
  editQueued(index: number): Promise<void>;
  cancelQueued(index: number): Promise<void>;
  branch(assistantItemId: string): Promise<void>;
  permissionMode(mode: string): Promise<void>;
  language(code: string): Promise<void>;
  providerKeysChanged(): Promise<void>;
  signOut(): Promise<void>;
};

export function conversationActions(store: RuntimeStore): ConversationActions {
  const onActive = <A extends unknown[]>(act: (runtime: AgentRuntime, ...args: A) => Promise<void> | void) =>
    async (...args: A): Promise<void> => {
      const runtime = activeRuntime(store);
      if (runtime !== undefined) await act(runtime, ...args);
    };
  return {
    async send(text, images) {
      const runtime = activeRuntime(store);
      return runtime === undefined ? false : sendMessage(store, runtime, text, images);
    },
    stop: onActive((runtime) => stopRun(store, runtime)),
    answerDialog(dialogId, answer) {
      const runtime = activeRuntime(store);
      if (runtime !== undefined) answerDialog(store, runtime, dialogId, answer);
    },
    stopUserCommand: onActive(async (runtime) => {
      await runtime.client.call({ type: "abort_bash" }).catch(() => undefined);
    }),
    chooseModel: onActive((runtime, model: ModelInfo) => chooseModel(store, runtime, model)),
    chooseThinkingLevel: onActive((runtime, level: string) => chooseThinkingLevel(store, runtime, level)),
    compact: onActive((runtime) => compactContext(store, runtime)),
    togglePlan: onActive((runtime) => togglePlan(store, runtime)),
    steerQueued: onActive((runtime, index: number) => steerQueued(store, runtime, index)),
    editQueued: onActive((runtime, index: number) => editQueued(store, runtime, index)),
    cancelQueued: onActive((runtime, index: number) => cancelQueued(store, runtime, index)),
    branch: (itemId) => branchFromMessage(store, itemId),
    permissionMode: (mode) => changePermissionMode(store, mode),
    language: (code) => changeLanguage(store, code),
    providerKeysChanged: () => restartIdleRuntimes(store),
    signOut: () => signOutEverywhere(store),
  };
}
