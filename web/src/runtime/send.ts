// Sending what the user typed: their own shell commands, the hold while the
// context is compacted, the Cowork prefix and the agent's queue.
import type { AgentCallRequest } from "../agent/requests";
import { BASH_TIMEOUT_MS, nextShellCallId } from "../agent/requests";
import { translate } from "../i18n/translate";
import { errorText } from "../shell/error_text";
import { addNotice, dispatchToRuntime } from "./dispatch";
import { isRecord, stripCoworkPrefix } from "../chat/content";
import { forgetQueuedImages, rememberQueuedImages } from "./queued_images";
import type { RuntimeStore } from "./registry";
import type { AgentRuntime, ImageList, PendingSend, SendBehaviour, WorkspaceMode } from "./types";

export const COWORK_PREFIX =
  "[Cowork Mode — emphasize structured summaries, clear Markdown tables, and actionable briefs]\n\n";

export type ShellCommand = { command: string; excludeFromContext: boolean };

/** "!cmd" runs in the context, "!!cmd" outside it; marks without a command are no command. */
export function parseShellCommand(text: string): ShellCommand | null {
  const exclude = text.startsWith("!!");
  if (!exclude && !text.startsWith("!")) return null;
  const command = text.slice(exclude ? 2 : 1).trim();
  return command === "" ? null : { command, excludeFromContext: exclude };
}

/** The message as the agent receives it in a workspace mode. */
export function withCoworkPrefix(text: string, mode: WorkspaceMode): string {
  return mode === "cowork" && !text.startsWith("/") ? `${COWORK_PREFIX}${text}` : text;
}

const t = (store: RuntimeStore, key: string, values?: Record<string, unknown>) =>
  translate(store.latest.language, key, values);

const ALREADY_PROCESSING = /already processing/i;

/**
 * Sends (or holds) a message. True when the agent took it, it was held for
 * after a compaction, or it ran as the user's own command; false when it
 * could not be sent (the failure is a notice, and the caller may give the text back).
 */
export async function sendPrompt(
  store: RuntimeStore,
  runtime: AgentRuntime,
  text: string,
  images?: ImageList,
  behaviour: SendBehaviour = "auto",
): Promise<boolean> {
  const attached = images !== undefined && images.length > 0;
  const shell = attached ? null : parseShellCommand(text);
  if (shell !== null) {
    await runUserShell(store, runtime, shell.command, shell.excludeFromContext);
    return true;
  }
  if (runtime.chat.compacting) {
    const first = runtime.pendingSends.length === 0;
    runtime.pendingSends = [...runtime.pendingSends, attached ? { text, images } : { text }];
    if (first) addNotice(store, runtime, "info", t(store, "chat.queuedDuringCompaction"));
    return true;
  }
  const message = withCoworkPrefix(text, store.latest.workspaceMode);
  const request: Extract<AgentCallRequest, { type: "prompt" }> = { type: "prompt", message };
  if (attached) request.images = images;
  if (behaviour === "steer") request.streamingBehavior = "steer";
  else if (runtime.chat.running) request.streamingBehavior = "followUp";
  try {
    try {
      await callQueueing(runtime, request);
    } catch (failure) {
      if (request.streamingBehavior !== undefined || !ALREADY_PROCESSING.test(errorText(failure))) throw failure;
      await callQueueing(runtime, { ...request, streamingBehavior: "followUp" });
    }
  } catch (failure) {
    addNotice(store, runtime, "error", errorText(failure));
    return false;
  }
  return true;
}

/**
 * A prompt that may land in the agent's queue: its images are recorded first,
 * since the agent reports the queue before it answers the call.
 */
async function callQueueing(runtime: AgentRuntime, request: Extract<AgentCallRequest, { type: "prompt" }>): Promise<void> {
  const kind = request.streamingBehavior;
  const record = kind === undefined ? undefined : rememberQueuedImages(runtime, kind, request.message, request.images);
  try {
    await runtime.client.call(request);
  } catch (failure) {
    forgetQueuedImages(runtime, record);
    throw failure;
  }
}

/** Messages that never reached the agent go back to the composer, as one draft. */
export function handBack(store: RuntimeStore, messages: readonly PendingSend[]): void {
  if (messages.length === 0) return;
  const text = messages.map((m) => stripCoworkPrefix(m.text)).join("\n\n");
  const images = messages.flatMap((m) => m.images ?? []);
  store.host.reuse(text, images.length > 0 ? images : undefined);
}

/** Sends what was held during a compaction, in order, each as a steering message. */
export async function flushPendingSends(store: RuntimeStore, runtime: AgentRuntime): Promise<void> {
  // An agent that stopped meanwhile gets them after its next start.
  if (runtime.chat.compacting || runtime.pendingSends.length === 0 || !runtime.client.isRunning()) return;
  const held = runtime.pendingSends;
  runtime.pendingSends = [];
  for (const message of held) await sendPrompt(store, runtime, message.text, message.images, "steer");
}

export async function runUserShell(
  store: RuntimeStore,
  runtime: AgentRuntime,
  command: string,
  excludeFromContext: boolean,
): Promise<void> {
  if (runtime.chat.running || runtime.chat.compacting) {
    addNotice(store, runtime, "info", t(store, "shell.busy"));
    return;
  }
  const id = nextShellCallId();
  dispatchToRuntime(store, runtime, { type: "shell_start", id, command, excludeFromContext });
  try {
    const answer = await runtime.client.call(
      { type: "bash", command, excludeFromContext },
      { id, timeoutMs: BASH_TIMEOUT_MS },
    );
    const result = isRecord(answer.data) ? answer.data : { output: "" };
    dispatchToRuntime(store, runtime, { type: "shell_end", id, result });
  } catch (failure) {
    dispatchToRuntime(store, runtime, {
      type: "shell_failed",
      id,
      message: t(store, "shell.failed", { message: errorText(failure) }),
    });
  }
}
