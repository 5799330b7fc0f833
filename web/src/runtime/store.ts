// Each runtime's life from creation to disposal, and the store that holds
// the open conversations of one workspace shell.
import { AgentRpcClient } from "../agent/rpc";
import { emptyChatState, reduceChat } from "../chat/state";
import { createAgentTransport } from "../shell/transport";
import { setPrefs, signOut } from "../shell/bridge";
import { errorText } from "../shell/error_text";
import { isRecord } from "../chat/content";
import { dispatchToRuntime } from "./dispatch";
import { answerData, readModel, readModels, readSlashCommands, readTexts } from "./readers";
import { clearDialogTimers, notifyRuntimeChanged, refreshContextStats, type RuntimeStore } from "./registry";
import { flushPendingSends, handBack, sendPrompt } from "./send";
import type { AgentRuntime, LatestValues, PendingSend, RuntimeHost, RuntimeNative } from "./types";

export const DEFAULT_NATIVE: RuntimeNative = {
  createTransport: createAgentTransport,
  setPrefs: (prefs) => setPrefs(prefs),
  signOut: (language) => signOut(language),
};

export function createRuntimeStore(host: RuntimeHost, latest: LatestValues, native: RuntimeNative = DEFAULT_NATIVE): RuntimeStore {
  return {
    runtimes: new Map(),
    activeId: null,
    counter: 0,
    signatures: new Map(),
    dialogTimers: new Map(),
    latest: { ...latest },
    host,
    native,
    sendHeld: flushPendingSends,
  };
}

function openBrowserFor(store: RuntimeStore, runtime: AgentRuntime, record: Record<string, unknown>): void {
  if (runtime.id !== store.activeId) return;
  if (record.type !== "tool_execution_end" || record.toolName !== "browser_open" || record.isError === true) return;
  const details = isRecord(record.result) ? record.result.details : undefined;
  if (!isRecord(details) || details.kind !== "browser_open") return;
  if (typeof details.path === "string" && details.path !== "") store.host.openBrowserPage(details.path);
  else if (typeof details.url === "string" && details.url !== "") store.host.navigateBrowser(details.url);
}

/** Builds and registers a runtime; it is not started. */
export function createRuntime(store: RuntimeStore, project: string, sessionFile?: string): AgentRuntime {
  store.counter += 1;
  const id = `rt${store.counter}`;
  // The handlers need the record, and the record needs the client.
  let self: AgentRuntime | undefined;
  const client = new AgentRpcClient(store.native.createTransport(id), {
    onRecord(record) {
      if (self === undefined) return;
      dispatchToRuntime(store, self, { type: "record", rec: record });
      openBrowserFor(store, self, record);
    },
    onExit({ code, stderr }) {
      if (self === undefined) return;
      // Held messages were promised to the agent: the shown conversation hands them back to the
      // composer at once; another one keeps them for its next start.
      if (store.activeId === self.id) {
        handBack(store, self.pendingSends);
        self.pendingSends = [];
      }
      self.queuedImages = [];
      dispatchToRuntime(store, self, { type: "stopped" });
      self.crashed = stderr !== "" ? stderr : code !== null ? `exit ${code}` : "";
      notifyRuntimeChanged(store, self);
    },
  });
  const runtime: AgentRuntime = {
    id,
    project,
    draft: sessionFile === undefined,
    client,
    chat: emptyChatState,
    models: [],
    thinkingLevel: "off",
    thinkingLevels: [],
    contextStats: null,
    slashCommands: [],
    starting: false,
    crashed: null,
    pendingSends: [],
    queuedImages: [],
  };
  if (sessionFile !== undefined) runtime.sessionFile = sessionFile;
  self = runtime;
  store.runtimes.set(id, runtime);
  return runtime;
}

export async function loadHistory(store: RuntimeStore, runtime: AgentRuntime): Promise<void> {
  const answer = await runtime.client.call({ type: "get_messages" });
  const messages = answerData(answer).messages;
  dispatchToRuntime(store, runtime, { type: "load", messages: Array.isArray(messages) ? messages : [] });
}

const ignoreFailure = <T>(promise: Promise<T>): Promise<T | null> => promise.catch(() => null);

export async function loadRuntimeState(store: RuntimeStore, runtime: AgentRuntime): Promise<void> {
  const { client } = runtime;
  const state = answerData(await client.call({ type: "get_state" }));
  if (state.autoCompactionEnabled !== true) {
    await ignoreFailure(client.call({ type: "set_auto_compaction", enabled: true }));
  }
  const model = readModel(state.model);
  if (model === undefined) delete runtime.model;
  else runtime.model = model;
  if (typeof state.sessionFile === "string") runtime.sessionFile = state.sessionFile;
  else delete runtime.sessionFile;
  if (typeof state.thinkingLevel === "string") runtime.thinkingLevel = state.thinkingLevel;
  const [models, levels, commands] = await Promise.all([
    client.call({ type: "get_available_models" }),
    ignoreFailure(client.call({ type: "get_available_thinking_levels" })),
    ignoreFailure(client.call({ type: "get_commands" })),
  ]);
  runtime.models = readModels(answerData(models).models);
  runtime.thinkingLevels = readTexts(answerData(levels).levels);
  runtime.slashCommands = readSlashCommands(answerData(commands).commands);
  void refreshContextStats(store, runtime);
  notifyRuntimeChanged(store, runtime);
}

// Only the newest start of a runtime may report: an older one that a restart
// overtook fails with "restarted" and must not mark the new agent crashed.
const startTokens = new WeakMap<AgentRuntime, number>();
const starts = new WeakMap<AgentRuntime, Promise<void>>();

/** Starts (or restarts) the runtime's agent and loads its state; a failure leaves it crashed. */
export function startRuntime(store: RuntimeStore, runtime: AgentRuntime, sessionFile?: string): Promise<void> {
  const start = runStart(store, runtime, sessionFile);
  starts.set(runtime, start);
  return start;
}

/** Resolves once the runtime's latest start has ended, healthy or crashed (at once when it is not starting). */
export async function startEnded(runtime: AgentRuntime): Promise<void> {
  while (runtime.starting) {
    const start = starts.get(runtime);
    if (start === undefined) return;
    await start;
  }
}

async function runStart(store: RuntimeStore, runtime: AgentRuntime, sessionFile?: string): Promise<void> {
  const token = (startTokens.get(runtime) ?? 0) + 1;
  startTokens.set(runtime, token);
  // Messages held for an agent that stopped go to the new one.
  const held = runtime.pendingSends;
  runtime.starting = true;
  runtime.crashed = null;
  runtime.pendingSends = [];
  runtime.queuedImages = [];
  runtime.chat = reduceChat(runtime.chat, { type: "reset" });
  runtime.slashCommands = [];
  clearDialogTimers(store, runtime.id);
  notifyRuntimeChanged(store, runtime);
  try {
    await runtime.client.start({
      cwd: runtime.project,
      permissionMode: store.latest.permissionMode,
      language: store.latest.language,
    });
    if (sessionFile !== undefined) {
      runtime.sessionFile = sessionFile;
      runtime.draft = false;
      await runtime.client.call({ type: "switch_session", sessionPath: sessionFile });
      await loadHistory(store, runtime);
    }
    await loadRuntimeState(store, runtime);
  } catch (failure) {
    if (startTokens.get(runtime) !== token) return;
    // An agent that exited while the start waited told why on its standard error; keep that.
    if (runtime.crashed === null) runtime.crashed = errorText(failure);
  }
  if (startTokens.get(runtime) !== token) return;
  runtime.starting = false;
  notifyRuntimeChanged(store, runtime);
  if (held.length === 0) return;
  if (runtime.crashed !== null) {
    runtime.pendingSends = [...held, ...runtime.pendingSends];
    return;
  }
  void sendInOrder(store, runtime, held);
}

async function sendInOrder(store: RuntimeStore, runtime: AgentRuntime, messages: readonly PendingSend[]): Promise<void> {
  for (const message of messages) await sendPrompt(store, runtime, message.text, message.images);
}

async function stopClient(runtime: AgentRuntime): Promise<void> {
  try {
    await runtime.client.stop();
  } catch {
    // Stopping is best effort; the native side kills the child anyway.
  }
  runtime.client.dispose();
}

/** Removes a runtime (its saved session was deleted): timers, held messages, then its agent. */
export async function disposeRuntime(store: RuntimeStore, runtime: AgentRuntime): Promise<void> {
  clearDialogTimers(store, runtime.id);
  runtime.pendingSends = [];
  store.runtimes.delete(runtime.id);
  store.signatures.delete(runtime.id);
  if (store.activeId === runtime.id) {
    store.activeId = null;
    store.host.draw();
  }
  await stopClient(runtime);
}

/** Takes every runtime out and stops them all at once (sign-out and unmount). */
export async function disposeAllRuntimes(store: RuntimeStore): Promise<void> {
  const all = [...store.runtimes.values()];
  store.runtimes.clear();
  store.signatures.clear();
  clearDialogTimers(store);
  store.activeId = null;
  await Promise.all(all.map(stopClient));
}
