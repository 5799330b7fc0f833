// Subscriptions to the shell's events and the payloads the page reads.
import { listen } from "./native";

/** Payload of the `agent` and `login` events: one event of a child process. */
export type ProcessEventPayload = {
  agent: string;
  generation: number;
  kind: "line" | "invalid" | "exit";
  data: string;
  code: number | null;
};

/** Payload of `update-progress`. */
export type UpdateProgress = {
  downloaded: number;
  total: number | null;
  percent: number | null;
  phase: string;
};

export type Unsubscribe = () => void;

/**
 * Subscribes `handler` to every emission of `event`. Unsubscribing stops the
 * handler at once, even for emissions already queued, and then asks the shell
 * to drop its side of the subscription.
 */
export async function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  let active = true;
  const drop = await listen<T>(event, (emitted) => {
    if (active) handler(emitted.payload);
  });
  return () => {
    if (!active) return;
    active = false;
    drop();
  };
}

/** The process payload when `value` has its shape, else null (the event is dropped). */
export function readProcessEvent(value: unknown): ProcessEventPayload | null {
  if (typeof value !== "object" || value === null) return null;
  const p = value as Record<string, unknown>;
  if (typeof p.agent !== "string" || typeof p.generation !== "number") return null;
  if (p.kind !== "line" && p.kind !== "invalid" && p.kind !== "exit") return null;
  return {
    agent: p.agent,
    generation: p.generation,
    kind: p.kind,
    data: typeof p.data === "string" ? p.data : "",
    code: typeof p.code === "number" ? p.code : null,
  };
}
