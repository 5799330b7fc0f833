// Every request the page sends to the agent. Calls expect a `response`
// record; the one notification does not.

export type ImagePart = { type: "image"; data: string; mimeType: string };

export type AgentCallRequest =
  | { type: "get_state" }
  | { type: "set_auto_compaction"; enabled: true }
  | { type: "get_available_models" }
  | { type: "get_available_thinking_levels" }
  | { type: "get_commands" }
  | { type: "get_messages" }
  | { type: "get_session_stats" }
  | { type: "get_entries" }
  | { type: "switch_session"; sessionPath: string }
  | { type: "set_session_name"; name: string }
  | { type: "prompt"; message: string; images?: ImagePart[]; streamingBehavior?: "steer" | "followUp" }
  | { type: "steer"; message: string; images?: ImagePart[] }
  | { type: "follow_up"; message: string; images?: ImagePart[] }
  | { type: "clear_queue" }
  | { type: "abort" }
  | { type: "bash"; command: string; excludeFromContext: boolean }
  | { type: "abort_bash" }
  | { type: "set_model"; provider: string; modelId: string }
  | { type: "set_thinking_level"; level: string }
  | { type: "compact" };

export type AgentNotifyRequest =
  | { type: "extension_ui_response"; id: string; value: string }
  | { type: "extension_ui_response"; id: string; confirmed: boolean }
  | { type: "extension_ui_response"; id: string; cancelled: true };

/** The agent's answer to one call. */
export type AgentResponse = {
  type: "response";
  id: string;
  success?: unknown;
  error?: unknown;
  data?: unknown;
  [key: string]: unknown;
};

export const DEFAULT_CALL_TIMEOUT_MS = 30_000;
export const BASH_TIMEOUT_MS = 7_200_000;
/** The agent answers `compact` only when the compaction is over, which takes minutes on a long conversation. */
export const COMPACT_TIMEOUT_MS = 900_000;

let shellCounter = 0;

/** Ids of user shell commands, shared by every conversation: "sh1", "sh2", ... */
export function nextShellCallId(): string {
  shellCounter += 1;
  return `sh${shellCounter}`;
}
