// The one error type of the agent client: every call that ends without an
// answer fails with exactly one of these.

export type AgentErrorReason = "exited" | "failed" | "timeout";

export class AgentError extends Error {
  override readonly name = "AgentError";
  readonly reason: AgentErrorReason;

  constructor(reason: AgentErrorReason, message: string) {
    super(message);
    this.reason = reason;
  }
}

export const AGENT_NOT_RUNNING = "the agent is not running";
export const AGENT_TIMED_OUT = "the agent did not answer in time";
export const AGENT_STOPPED = "the agent stopped";
export const CONVERSATION_RESTARTED = "the conversation was restarted";
export const CONVERSATION_CLOSED = "the conversation was closed";
export const CLIENT_CLOSED = "closed";
export const COMMAND_FAILED = "the command failed";
export const CALL_ID_IN_USE = "a call with this id is already waiting";
