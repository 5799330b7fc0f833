// Calls with answers and time-outs over one conversation's transport, and the
// generation rule that keeps records of a replaced or stopped process out.
import { errorText } from "../shell/error_text";
import type { Unsubscribe } from "../shell/events";
import type { AgentTransport, TransportEvent, TransportStartOptions } from "../shell/transport";
import {
  AGENT_NOT_RUNNING,
  AGENT_STOPPED,
  AGENT_TIMED_OUT,
  AgentError,
  CALL_ID_IN_USE,
  CLIENT_CLOSED,
  COMMAND_FAILED,
  CONVERSATION_CLOSED,
  CONVERSATION_RESTARTED,
} from "./errors";
import { DEFAULT_CALL_TIMEOUT_MS, type AgentCallRequest, type AgentNotifyRequest, type AgentResponse } from "./requests";

export type AgentRecord = Record<string, unknown>;

export type AgentRpcHandlers = {
  onRecord: (record: AgentRecord) => void;
  onExit: (exit: { code: number | null; stderr: string }) => void;
  onInvalid?: (text: string) => void;
};

export type CallOptions = { id?: string; timeoutMs?: number };

type PendingCall = {
  resolve: (response: AgentResponse) => void;
  reject: (error: AgentError) => void;
  timer: ReturnType<typeof setTimeout>;
};

const INVALID_LINE_CHARS = 200;

/** The first `count` characters (code points, so no pair is split). */
function firstCharacters(text: string, count: number): string {
  let end = 0;
  for (let n = 0; n < count && end < text.length; n += 1) {
    const unit = text.charCodeAt(end);
    end += unit >= 0xd800 && unit <= 0xdbff && end + 1 < text.length ? 2 : 1;
  }
  return text.slice(0, end);
}

function failureText(error: unknown): string {
  if (error === undefined || error === null || error === "") return COMMAND_FAILED;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export class AgentRpcClient {
  readonly transport: AgentTransport;
  readonly handlers: AgentRpcHandlers;
  readonly callTimeoutMs: number;
  private generation = 0;
  private nextId = 1;
  private readonly pending = new Map<string, PendingCall>();
  private subscription: Promise<void> | null = null;
  private unlisten: Unsubscribe | null = null;
  private running = false;

  constructor(transport: AgentTransport, handlers: AgentRpcHandlers, callTimeoutMs = DEFAULT_CALL_TIMEOUT_MS) {
    this.transport = transport;
    this.handlers = handlers;
    this.callTimeoutMs = callTimeoutMs;
  }

  isRunning(): boolean {
    return this.running;
  }

  currentGeneration(): number {
    return this.generation;
  }

  async start(options: TransportStartOptions): Promise<void> {
    this.rejectAll(new AgentError("exited", CONVERSATION_RESTARTED));
    this.generation += 1;
    const generation = this.generation;
    try {
      await this.subscribe();
    } catch (failure) {
      if (this.generation === generation) this.running = false;
      throw new AgentError("failed", errorText(failure));
    }
    // A stop or a newer start while the subscription was set up wins.
    if (this.generation !== generation) throw new AgentError("exited", CONVERSATION_RESTARTED);
    this.running = true;
    try {
      await this.transport.start(generation, options);
    } catch (failure) {
      if (this.generation === generation) this.running = false;
      throw new AgentError("failed", errorText(failure));
    }
  }

  async stop(): Promise<void> {
    this.running = false;
    this.generation += 1;
    this.rejectAll(new AgentError("exited", CONVERSATION_CLOSED));
    await this.transport.stop();
  }

  dispose(): void {
    const unlisten = this.unlisten;
    this.unlisten = null;
    this.subscription = null;
    unlisten?.();
    this.rejectAll(new AgentError("exited", CLIENT_CLOSED));
  }

  call(request: AgentCallRequest, options: CallOptions = {}): Promise<AgentResponse> {
    if (!this.running) return Promise.reject(new AgentError("exited", AGENT_NOT_RUNNING));
    let id = options.id;
    if (id === undefined) {
      id = `w${this.nextId}`;
      this.nextId += 1;
    }
    // A second call under a waiting id would orphan the first one.
    if (this.pending.has(id)) return Promise.reject(new AgentError("failed", CALL_ID_IN_USE));
    const callId = id;
    return new Promise<AgentResponse>((resolve, reject) => {
      const timer = setTimeout(() => {
        if (this.pending.get(callId) !== entry) return;
        this.pending.delete(callId);
        reject(new AgentError("timeout", AGENT_TIMED_OUT));
      }, options.timeoutMs ?? this.callTimeoutMs);
      const entry: PendingCall = { resolve, reject, timer };
      this.pending.set(callId, entry);
      const fail = (failure: unknown) => {
        if (this.pending.get(callId) !== entry) return;
        clearTimeout(timer);
        this.pending.delete(callId);
        reject(new AgentError("failed", errorText(failure)));
      };
      let line: string;
      try {
        line = JSON.stringify({ ...request, id: callId });
      } catch (failure) {
        fail(failure);
        return;
      }
      this.transport.send(line).catch(fail);
    });
  }

  async notify(request: AgentNotifyRequest): Promise<void> {
    if (!this.running) return;
    await this.transport.send(JSON.stringify(request));
  }

  /** The transport's listener. */
  receive(generation: number, event: TransportEvent): void {
    if (generation !== this.generation) return;
    if (event.kind === "exit") {
      this.running = false;
      this.rejectAll(new AgentError("exited", AGENT_STOPPED));
      this.handlers.onExit({ code: event.code, stderr: event.data });
      return;
    }
    if (event.kind === "invalid") {
      this.handlers.onInvalid?.(event.data);
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(event.data);
    } catch {
      parsed = undefined;
    }
    // Only objects are records; `null`, numbers and lists count as unreadable.
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
      this.handlers.onInvalid?.(firstCharacters(event.data, INVALID_LINE_CHARS));
      return;
    }
    const record = parsed as AgentRecord;
    if (record.type === "response" && typeof record.id === "string") {
      const waiting = this.pending.get(record.id);
      if (waiting !== undefined) {
        clearTimeout(waiting.timer);
        this.pending.delete(record.id);
        if (record.success === false) waiting.reject(new AgentError("failed", failureText(record.error)));
        else waiting.resolve(record as AgentResponse);
        return;
      }
    }
    this.handlers.onRecord(record);
  }

  rejectAll(error: AgentError): void {
    const calls = [...this.pending.values()];
    this.pending.clear();
    for (const call of calls) {
      clearTimeout(call.timer);
      call.reject(error);
    }
  }

  private subscribe(): Promise<void> {
    if (this.subscription !== null) return this.subscription;
    const attempt: Promise<void> = this.transport.listen((generation, event) => this.receive(generation, event)).then(
      (unlisten) => {
        // Disposed (or re-subscribed) while waiting: this subscription is not wanted.
        if (this.subscription === attempt) this.unlisten = unlisten;
        else unlisten();
      },
      (failure: unknown) => {
        if (this.subscription === attempt) this.subscription = null;
        throw failure;
      },
    );
    this.subscription = attempt;
    return attempt;
  }
}
