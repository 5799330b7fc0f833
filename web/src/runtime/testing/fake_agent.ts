// An in-memory agent behind fake transports: it records every request line,
// answers calls from a table of handlers, and lets a test emit records or an
// exit to one agent id.
import type { AgentTransport, TransportListener, TransportStartOptions } from "../../shell/transport";
import { setActiveRuntime } from "../registry";
import { createRuntime, createRuntimeStore, startRuntime } from "../store";
import type { AgentRuntime, LatestValues, RuntimeHost, RuntimeNative } from "../types";

export type Request = Record<string, unknown> & { type: string };
/** Returns the answer's data (undefined for none); throwing a text answers `success: false`. */
export type Handler = (request: Request, agentId: string) => unknown;

export type FakeAgent = {
  native: RuntimeNative;
  /** Parsed request lines, by agent id, in order. */
  sent: Map<string, Request[]>;
  starts: { agent: string; generation: number; options: TransportStartOptions }[];
  stops: string[];
  handlers: Map<string, Handler>;
  startFailure: string | null;
  /** Real-time delays in ms: before a subscription holds, before a start returns, before each answer. */
  delays: { listen: number; start: number; answer: number };
  prefs: unknown[];
  signOuts: unknown[];
  emit(agentId: string, record: Record<string, unknown>): void;
  exit(agentId: string, code: number | null, stderr: string): void;
  /** Requests of one agent, optionally only of one type. */
  requests(agentId: string, type?: string): Request[];
};

const RAW = "__raw_answer";
/** A handler result whose members go into the response itself, not into its `data`. */
export const rawAnswer = (members: Record<string, unknown>) => ({ [RAW]: true, raw: members });
const isRaw = (value: unknown): value is { raw: Record<string, unknown> } =>
  typeof value === "object" && value !== null && RAW in value;

export const DEFAULT_ANSWERS: Record<string, Handler> = {
  get_state: () => ({ model: { id: "m1", name: "Model One", provider: "p" }, thinkingLevel: "medium", autoCompactionEnabled: true }),
  get_available_models: () => ({ models: [{ id: "m1", name: "Model One", provider: "p", contextWindow: 1000 }] }),
  get_available_thinking_levels: () => ({ levels: ["off", "medium"] }),
  get_commands: () => ({ commands: [{ name: "plan", description: "Plan mode", source: "builtin" }] }),
  get_session_stats: () => ({ contextUsage: { tokens: 10, contextWindow: 1000, percent: 1 }, toolCalls: 2, totalMessages: 4 }),
  get_messages: () => ({ messages: [] }),
};

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Until a condition holds, in real time (for fakes that answer late). */
export async function eventually(check: () => boolean, timeoutMs = 10_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error("the condition did not come true in time");
    await wait(2);
  }
}

export function createFakeAgent(): FakeAgent {
  const listeners = new Map<string, TransportListener>();
  const generations = new Map<string, number>();
  const deliver = (agent: string, data: string, kind: "line" | "exit" = "line", code: number | null = null) => {
    listeners.get(agent)?.(generations.get(agent) ?? 0, { kind, data, code });
  };
  const fake: FakeAgent = {
    sent: new Map(),
    starts: [],
    stops: [],
    handlers: new Map(Object.entries(DEFAULT_ANSWERS)),
    startFailure: null,
    delays: { listen: 0, start: 0, answer: 0 },
    prefs: [],
    signOuts: [],
    emit: (agent, record) => deliver(agent, JSON.stringify(record)),
    exit: (agent, code, stderr) => deliver(agent, stderr, "exit", code),
    requests: (agent, type) => (fake.sent.get(agent) ?? []).filter((r) => type === undefined || r.type === type),
    native: {
      createTransport(id: string): AgentTransport {
        return {
          id,
          async start(generation, options) {
            if (fake.delays.start > 0) await wait(fake.delays.start);
            if (fake.startFailure !== null) throw fake.startFailure;
            generations.set(id, generation);
            fake.starts.push({ agent: id, generation, options });
          },
          async send(line) {
            // As the native side: nothing reaches an agent whose process is not there yet.
            if (!generations.has(id)) throw "the agent is not running";
            const request = JSON.parse(line) as Request;
            fake.sent.set(id, [...(fake.sent.get(id) ?? []), request]);
            if (typeof request.id !== "string") return;
            const handler = fake.handlers.get(request.type);
            let response: Record<string, unknown>;
            try {
              const data = handler === undefined ? undefined : await handler(request, id);
              const head = { type: "response", id: request.id, command: request.type, success: true };
              response = isRaw(data) ? { ...head, ...data.raw } : { ...head, data };
            } catch (failure) {
              response = { type: "response", id: request.id, command: request.type, success: false, error: String(failure) };
            }
            const answer = () => deliver(id, JSON.stringify(response));
            if (fake.delays.answer > 0) setTimeout(answer, fake.delays.answer);
            else queueMicrotask(answer);
          },
          async stop() {
            fake.stops.push(id);
          },
          async listen(handler) {
            if (fake.delays.listen > 0) await wait(fake.delays.listen);
            listeners.set(id, handler);
            return () => listeners.delete(id);
          },
        };
      },
      setPrefs: async (prefs) => {
        fake.prefs.push(prefs);
      },
      signOut: async (language) => {
        fake.signOuts.push(language);
      },
    },
  };
  return fake;
}

export type HostLog = { calls: string[]; reused: { text: string; images?: unknown }[] };

/** A host that writes what it was asked to do as short lines ("draw", "sessions /p", ...). */
export function recordingHost(title?: string): RuntimeHost & HostLog {
  const calls: string[] = [];
  const reused: HostLog["reused"] = [];
  return {
    calls,
    reused,
    draw: () => calls.push("draw"),
    refreshUsage: () => calls.push("usage"),
    refreshMemory: () => calls.push("memory"),
    refreshSessions: (project) => calls.push(`sessions ${project}`),
    refreshGitAndFiles: (project) => calls.push(`git ${project}`),
    openBrowserPage: (path) => calls.push(`page ${path}`),
    navigateBrowser: (url) => calls.push(`navigate ${url}`),
    pushChatHistory: (path) => calls.push(`history ${path}`),
    conversationTitle: () => title,
    permissionModeChanged: (mode) => calls.push(`mode ${mode}`),
    reuse: (text, images) => {
      reused.push(images === undefined ? { text } : { text, images });
    },
    onLanguage: (code) => calls.push(`language ${code}`),
    onSignedOut: () => calls.push("signed out"),
  };
}

export const LATEST: LatestValues = { project: "/p", permissionMode: "ask", language: "en", workspaceMode: "coding" };

/** Lets every pending answer and the steps after it run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}

/**
 * A store with `count` started runtimes of "/p" (the ones after the first on
 * saved sessions "/s/N.jsonl"), the first one active, and the requests and
 * starts so far forgotten.
 */
export async function startedRuntimes(count = 1, title?: string) {
  const agent = createFakeAgent();
  const host = recordingHost(title);
  const store = createRuntimeStore(host, LATEST, agent.native);
  const runtimes: AgentRuntime[] = [];
  for (let i = 0; i < count; i += 1) {
    const runtime = createRuntime(store, "/p", i === 0 ? undefined : `/s/${i}.jsonl`);
    await startRuntime(store, runtime, runtime.sessionFile);
    runtimes.push(runtime);
  }
  await settle();
  const first = runtimes[0];
  if (first !== undefined) setActiveRuntime(store, first);
  agent.sent.clear();
  agent.starts.length = 0;
  host.calls.length = 0;
  return { agent, host, store, runtimes, runtime: first as AgentRuntime };
}

/** The notices of a runtime's chat as "level: text". */
export const noticesOf = (runtime: AgentRuntime): string[] =>
  runtime.chat.items.flatMap((i) => (i.kind === "notice" ? [`${i.level}: ${i.text}`] : []));
