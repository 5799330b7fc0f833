// Readers of the JSON status texts that the agent's extensions publish.
// Anything that does not read cleanly gives null; nothing here throws.
import { isBlank, isFiniteNumber, isRecord } from "./content";
import type {
  AgentCapabilities,
  AgentTool,
  McpServer,
  PermissionMeta,
  QuestionMeta,
  QuestionOption,
  TodoItem,
  TodoPriority,
  TodoStatus,
} from "./types";

function parseJson(text: unknown): unknown {
  if (typeof text !== "string") return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function parsePermissionMeta(text: unknown): PermissionMeta | null {
  const value = parseJson(text);
  if (!isRecord(value) || !isRecord(value.choices)) return null;
  const { toolCallId, tool, why, call, parentToolCallId } = value;
  const { once, session, deny } = value.choices;
  if (typeof toolCallId !== "string" || typeof tool !== "string" || typeof why !== "string") return null;
  if (typeof call !== "string" || typeof once !== "string" || typeof deny !== "string") return null;
  if (session !== undefined && typeof session !== "string") return null;
  const meta: PermissionMeta = { toolCallId, tool, why, call, choices: { once, deny } };
  if (session !== undefined) meta.choices.session = session;
  if (typeof parentToolCallId === "string") meta.parentToolCallId = parentToolCallId;
  return meta;
}

function parseQuestionOption(value: unknown): QuestionOption | null {
  if (!isRecord(value) || typeof value.label !== "string" || isBlank(value.label)) return null;
  const option: QuestionOption = { label: value.label };
  if (typeof value.description === "string" && value.description !== "") option.description = value.description;
  return option;
}

export function parseQuestionMeta(text: unknown): QuestionMeta | null {
  const value = parseJson(text);
  if (!isRecord(value)) return null;
  const { toolCallId, index, total, header, question, options, multiple, custom, parentToolCallId } = value;
  if (typeof toolCallId !== "string" || toolCallId === "") return null;
  if (!isFiniteNumber(index) || !isFiniteNumber(total) || index < 1 || index > total) return null;
  if (typeof header !== "string" || isBlank(header) || typeof question !== "string" || isBlank(question)) return null;
  if (!Array.isArray(options) || options.length === 0) return null;
  const parsed: QuestionOption[] = [];
  for (const entry of options) {
    const option = parseQuestionOption(entry);
    if (option === null) return null;
    parsed.push(option);
  }
  const meta: QuestionMeta = {
    toolCallId,
    index,
    total,
    header,
    question,
    options: parsed,
    multiple: multiple === true,
    custom: custom !== false,
  };
  if (typeof parentToolCallId === "string") meta.parentToolCallId = parentToolCallId;
  return meta;
}

const TODO_STATUSES: readonly TodoStatus[] = ["pending", "in_progress", "completed", "cancelled"];
const TODO_PRIORITIES: readonly TodoPriority[] = ["high", "medium", "low"];

function isOneOf<T extends string>(value: unknown, allowed: readonly T[]): value is T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value);
}

/** The readable rows of a to-do status text; null when it is not JSON or has no `todos` list. */
export function parseTodos(text: unknown): TodoItem[] | null {
  const value = parseJson(text);
  if (!isRecord(value) || !Array.isArray(value.todos)) return null;
  const rows: TodoItem[] = [];
  for (const row of value.todos) {
    if (!isRecord(row) || typeof row.content !== "string" || isBlank(row.content)) continue;
    if (!isOneOf(row.status, TODO_STATUSES) || !isOneOf(row.priority, TODO_PRIORITIES)) continue;
    rows.push({ content: row.content.trim(), status: row.status, priority: row.priority });
  }
  return rows;
}

export function todoProgress(todos: readonly TodoItem[]): { done: number; total: number } {
  return { done: todos.filter((todo) => todo.status === "completed").length, total: todos.length };
}

function listOf<T>(value: unknown, read: (entry: Record<string, unknown> & { name: string }) => T): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const entry of value) {
    if (isRecord(entry) && typeof entry.name === "string") out.push(read(entry as Record<string, unknown> & { name: string }));
  }
  return out;
}

export function parseCapabilities(text: unknown): AgentCapabilities | null {
  const value = parseJson(text);
  if (!isRecord(value) || typeof value.platform !== "string") return null;
  const tools = listOf<AgentTool>(value.tools, (entry) => ({
    name: entry.name,
    description: typeof entry.description === "string" ? entry.description : "",
    active: entry.active === true,
    source: typeof entry.source === "string" ? entry.source : "",
  }));
  const mcp = listOf<McpServer>(value.mcp, (entry) => ({
    name: entry.name,
    tools: isFiniteNumber(entry.tools) ? entry.tools : 0,
    status: entry.status === "connecting" ? "connecting" : "connected",
  }));
  return { platform: value.platform, shell: value.shell === "powershell" ? "powershell" : "bash", tools, mcp };
}
