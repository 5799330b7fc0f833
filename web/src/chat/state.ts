// A conversation's state and the page's own actions on it.
import { capOutput, isFiniteNumber, shellStatus } from "./content";
import { historyToItems } from "./history";
import { appendItem, settleItems, updateShellItem, withoutMetas } from "./items";
import { applyRecord } from "./records";
import type { ChatAction, ChatState, ShellItem } from "./types";

export const emptyChatState: ChatState = Object.freeze({
  items: [],
  running: false,
  compacting: false,
  queued: [],
  dialogs: [],
  status: {},
  widgets: {},
  todos: [],
  nextId: 1,
}) as ChatState;

/** A fresh state that keeps only what the agent told about itself. */
export function resetChatState(state: ChatState): ChatState {
  return state.capabilities === undefined ? { ...emptyChatState } : { ...emptyChatState, capabilities: state.capabilities };
}

function stopped(state: ChatState): ChatState {
  return {
    ...withoutMetas(state),
    running: false,
    compacting: false,
    queued: state.queued.length === 0 ? state.queued : [],
    dialogs: state.dialogs.length === 0 ? state.dialogs : [],
    items: settleItems(state.items, true),
  };
}

export function reduceChat(state: ChatState, action: ChatAction): ChatState {
  switch (action.type) {
    case "reset":
      return resetChatState(state);
    case "load": {
      const count = Array.isArray(action.messages) ? action.messages.length : 0;
      return {
        ...resetChatState(state),
        items: historyToItems(action.messages),
        todos: state.todos,
        nextId: count + 1,
      };
    }
    case "dialog_done": {
      const dialogs = state.dialogs.filter((d) => d.id !== action.id);
      return dialogs.length === state.dialogs.length ? state : { ...state, dialogs };
    }
    case "notice":
      return appendItem(state, (id) => ({ kind: "notice", id, level: action.level, text: action.text }));
    case "stopped":
      return stopped(state);
    case "shell_start": {
      const item: ShellItem = { kind: "shell", id: action.id, command: action.command, status: "running", output: "" };
      if (action.excludeFromContext === true) item.excludeFromContext = true;
      return { ...state, items: [...state.items, item] };
    }
    case "shell_end": {
      const { result } = action;
      const exitCode = isFiniteNumber(result.exitCode) ? result.exitCode : undefined;
      const cancelled = result.cancelled === true;
      return updateShellItem(state, action.id, (old) => {
        const item: ShellItem = {
          ...old,
          status: shellStatus(exitCode === undefined ? { cancelled } : { exitCode, cancelled }),
          output: capOutput(typeof result.output === "string" ? result.output : ""),
        };
        if (exitCode !== undefined) item.exitCode = exitCode;
        if (result.truncated === true) item.truncated = true;
        return item;
      });
    }
    case "shell_failed":
      return updateShellItem(state, action.id, (old) => ({
        ...old,
        status: "failed",
        output: old.output === "" ? action.message : `${old.output}\n${action.message}`,
      }));
    case "record":
      return applyRecord(state, action.rec);
    default:
      return state;
  }
}
