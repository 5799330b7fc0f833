// Readers of the agent's answers: anything ill-shaped reads as absent or empty.
import type { AgentResponse } from "../agent/requests";
import { isFiniteNumber, isRecord } from "../chat/content";
import type { ModelInfo } from "../shared/models";
import type { ContextStats, SlashCommand } from "./types";

/** The answer's `data` when it is an object, else an empty object. */
export function answerData(answer: AgentResponse | null | undefined): Record<string, unknown> {
  return answer !== null && answer !== undefined && isRecord(answer.data) ? answer.data : {};
}

export function readModel(value: unknown): ModelInfo | undefined {
  if (!isRecord(value) || typeof value.id !== "string" || typeof value.provider !== "string") return undefined;
  const model: ModelInfo = { id: value.id, provider: value.provider };
  if (typeof value.name === "string") model.name = value.name;
  if (isFiniteNumber(value.contextWindow)) model.contextWindow = value.contextWindow;
  return model;
}

export function readModels(value: unknown): ModelInfo[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => readModel(entry) ?? []);
}

export function readTexts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
}

export function readSlashCommands(value: unknown): SlashCommand[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) =>
    isRecord(entry) && typeof entry.name === "string"
      ? [
          {
            name: entry.name,
            description: typeof entry.description === "string" ? entry.description : "",
            source: typeof entry.source === "string" ? entry.source : "",
          },
        ]
      : [],
  );
}

const count = (value: unknown): number => (isFiniteNumber(value) ? value : 0);

/** The context figures of a `get_session_stats` answer's data; null without `contextUsage`. */
export function readContextStats(data: Record<string, unknown>): ContextStats | null {
  const usage = data.contextUsage;
  if (!isRecord(usage)) return null;
  return {
    tokens: count(usage.tokens),
    contextWindow: count(usage.contextWindow),
    percent: count(usage.percent),
    toolCalls: count(data.toolCalls),
    totalMessages: count(data.totalMessages),
  };
}
