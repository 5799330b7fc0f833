// The agent's extension requests: dialogs, notices, status values, widgets.
import { asText, isFiniteNumber, isRecord } from "./content";
import { appendItem, withoutMetas } from "./items";
import { parseCapabilities, parsePermissionMeta, parseQuestionMeta, parseTodos } from "./parsers";
import type { ChatState, DialogMethod, DialogRequest, PermissionMeta, QuestionMeta } from "./types";

export const PERMISSION_KEY = "zandrel-permission";
export const QUESTION_KEY = "zandrel-question";
export const TODOS_KEY = "zandrel-todos";
export const CAPABILITIES_KEY = "zandrel-capabilities";

const DIALOG_METHODS: readonly string[] = ["select", "confirm", "input", "editor"];

export function matchesPermission(options: readonly string[], meta: PermissionMeta): boolean {
  const { once, session, deny } = meta.choices;
  return options.includes(once) && options.includes(deny) && (session === undefined || options.includes(session));
}

export function matchesQuestion(options: readonly string[], meta: QuestionMeta): boolean {
  return options.length === meta.options.length && meta.options.every((o, i) => options[i] === o.label);
}

function makeDialog(state: ChatState, record: Record<string, unknown>, method: DialogMethod): DialogRequest {
  const dialog: DialogRequest = {
    id: asText(record.id),
    method,
    title: typeof record.title === "string" ? record.title : "",
  };
  if (typeof record.message === "string") dialog.message = record.message;
  if (Array.isArray(record.options)) dialog.options = record.options.map(asText);
  if (typeof record.placeholder === "string") dialog.placeholder = record.placeholder;
  if (typeof record.prefill === "string") dialog.prefill = record.prefill;
  if (isFiniteNumber(record.timeout)) dialog.timeout = record.timeout;
  if (method === "select") {
    const options = dialog.options ?? [];
    if (state.permissionMeta !== undefined && matchesPermission(options, state.permissionMeta)) {
      dialog.permission = state.permissionMeta;
    }
    if (state.questionMeta !== undefined && matchesQuestion(options, state.questionMeta)) {
      dialog.question = state.questionMeta;
    }
  }
  return dialog;
}

function withoutKey<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!Object.hasOwn(map, key)) return map;
  const { [key]: _gone, ...rest } = map;
  return rest;
}

/** Sets a waiting meta, or clears it when the status text did not read. */
function withMeta<K extends "permissionMeta" | "questionMeta">(state: ChatState, key: K, meta: ChatState[K] | null): ChatState {
  if (meta !== null) return { ...state, [key]: meta };
  if (state[key] === undefined) return state;
  const { [key]: _gone, ...rest } = state;
  return rest as ChatState;
}

function setStatus(state: ChatState, key: string, text: unknown): ChatState {
  switch (key) {
    case PERMISSION_KEY:
      return withMeta(state, "permissionMeta", parsePermissionMeta(text));
    case QUESTION_KEY:
      return withMeta(state, "questionMeta", parseQuestionMeta(text));
    case TODOS_KEY: {
      if (typeof text !== "string") return state.todos.length === 0 ? state : { ...state, todos: [] };
      const todos = parseTodos(text);
      return todos === null ? state : { ...state, todos };
    }
    case CAPABILITIES_KEY: {
      const capabilities = parseCapabilities(text);
      return capabilities === null ? state : { ...state, capabilities };
    }
    default:
      if (typeof text === "string" && text !== "") {
        return state.status[key] === text ? state : { ...state, status: { ...state.status, [key]: text } };
      }
      {
        const status = withoutKey(state.status, key);
        return status === state.status ? state : { ...state, status };
      }
  }
}

function setWidget(state: ChatState, key: string, record: Record<string, unknown>): ChatState {
  const lines = Array.isArray(record.widgetLines)
    ? record.widgetLines.filter((line): line is string => typeof line === "string")
    : [];
  if (lines.length === 0) {
    const widgets = withoutKey(state.widgets, key);
    return widgets === state.widgets ? state : { ...state, widgets };
  }
  const placement = record.widgetPlacement === "belowEditor" ? "below" : "above";
  return { ...state, widgets: { ...state.widgets, [key]: { lines, placement } } };
}

export function applyUiRequest(state: ChatState, record: Record<string, unknown>): ChatState {
  const method = record.method;
  if (typeof method === "string" && DIALOG_METHODS.includes(method)) {
    const dialog = makeDialog(state, record, method as DialogMethod);
    // The waiting details belong to this dialog or to none: they never wait longer.
    return { ...withoutMetas(state), dialogs: [...state.dialogs, dialog] };
  }
  switch (method) {
    case "notify": {
      const level = record.notifyType === "error" || record.notifyType === "warning" ? record.notifyType : "info";
      return appendItem(state, (id) => ({ kind: "notice", id, level, text: asText(record.message) }));
    }
    case "setStatus":
      return typeof record.statusKey === "string" ? setStatus(state, record.statusKey, record.statusText) : state;
    case "set_editor_text":
      if (typeof record.text !== "string") return state;
      return { ...state, editorText: { n: (state.editorText?.n ?? 0) + 1, text: record.text } };
    case "setWidget":
      return typeof record.widgetKey === "string" ? setWidget(state, record.widgetKey, record) : state;
    default:
      return state;
  }
}
