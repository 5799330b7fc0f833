// The per-conversation view of the four agent operations, bound to one agent id.
import { listenEvent, readProcessEvent, type Unsubscribe } from "./events";
import { invoke } from "./native";

export type TransportEvent = {
  kind: "line" | "invalid" | "exit";
  data: string;
  code: number | null;
};

export type TransportStartOptions = {
  cwd: string;
  permissionMode: string;
  language?: string | null;
};

export type TransportListener = (generation: number, event: TransportEvent) => void;

export interface AgentTransport {
  readonly id: string;
  start(generation: number, options: TransportStartOptions): Promise<void>;
  send(line: string): Promise<void>;
  stop(): Promise<void>;
  listen(handler: TransportListener): Promise<Unsubscribe>;
}

export function createAgentTransport(id: string): AgentTransport {
  return {
    id,
    async start(generation, options) {
      await invoke<null>("agent_start", {
        agent: id,
        generation,
        cwd: options.cwd,
        permissionMode: options.permissionMode,
        language: options.language ?? null,
      });
    },
    async send(line) {
      await invoke<null>("agent_send", { agent: id, line });
    },
    async stop() {
      await invoke<null>("agent_stop", { agent: id });
    },
    // Every transport hears every `agent` event; only its own id is handed on.
    listen(handler) {
      return listenEvent<unknown>("agent", (raw) => {
        const p = readProcessEvent(raw);
        if (p === null || p.agent !== id) return;
        handler(p.generation, { kind: p.kind, data: p.data, code: p.code });
      });
    },
  };
}
