// One wrapper per native command: each fixes the command's name and argument
// keys. Every key is sent, with null standing for an absent value, so the
// native side never has to tell "missing" from "none".
import { parseByokStatus, readProviderResult, type ByokStatus, type ProviderResult } from "./byok";
import { listenEvent, readProcessEvent, type Unsubscribe, type UpdateProgress } from "./events";
import { invoke, openDialog } from "./native";
import { validateUpdateStatus, type UpdateStatus } from "./update_status";

export { listenEvent, type ProcessEventPayload, type Unsubscribe, type UpdateProgress } from "./events";
export type { ByokProvider, ByokStatus, ProviderResult } from "./byok";
export type { UpdateStatus } from "./update_status";

export type AppInfo = {
  version: string;
  agent_dir: string | null;
  cli_error: string | null;
  language: string | null;
  permission_mode: string | null;
  recent_projects: string[];
  web_url: string;
};

export type StoredPrefs = { language: string | null; permissionMode: string | null };

export type SessionSummary = {
  path: string;
  id: string;
  title: string;
  modified_ms: number;
  parent_path: string | null;
};

export type GitInfo = { branch: string | null; dirty: number };

export type PreviewLink = { url: string; path: string };

/** What the sign-in listener hands on: a parsed output line, or the process's end. */
export type LoginRecord = unknown;
export type LoginExit = { event: "exit"; code: number | null };

export function invokeCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}

/** Parses a one-shot command's answer line; a line that is not JSON fails. */
export function parseAnswer(answer: unknown): unknown {
  if (typeof answer !== "string") throw new Error("the answer is not JSON text");
  return JSON.parse(answer) as unknown;
}

async function invokeJson(command: string, args: Record<string, unknown>): Promise<unknown> {
  return parseAnswer(await invokeCommand<unknown>(command, args));
}

export async function pickFolder(title: string): Promise<string | null> {
  const chosen = await openDialog({ directory: true, multiple: false, title });
  return typeof chosen === "string" ? chosen : null;
}

export const appInfo = () => invokeCommand<AppInfo>("app_info");

export const setPrefs = (prefs: { language?: string | null; permissionMode?: string | null }) =>
  invokeCommand<StoredPrefs>("set_prefs", {
    language: prefs.language ?? null,
    permissionMode: prefs.permissionMode ?? null,
  });

export const listSessions = (cwd: string) => invokeCommand<SessionSummary[]>("list_sessions", { cwd });

export const renameSession = (path: string, name: string) =>
  invokeCommand<string>("rename_session", { path, name });

export const deleteSession = async (path: string): Promise<void> => {
  await invokeCommand<null>("delete_session", { path });
};

export const gitInfo = (cwd: string) => invokeCommand<GitInfo>("git_info", { cwd });

export const listProjectFiles = (cwd: string) => invokeCommand<string[]>("list_project_files", { cwd });

export const windowDrag = async (): Promise<void> => {
  await invokeCommand<null>("window_drag");
};

export const windowMinimize = async (): Promise<void> => {
  await invokeCommand<null>("window_minimize");
};

export const windowToggleMaximize = () => invokeCommand<boolean>("window_toggle_maximize");

export const windowIsMaximized = () => invokeCommand<boolean>("window_is_maximized");

export const windowClose = async (): Promise<void> => {
  await invokeCommand<null>("window_close");
};

export const openExternal = async (url: string): Promise<void> => {
  await invokeCommand<null>("open_external", { url });
};

export const openPath = async (path: string, cwd?: string | null): Promise<void> => {
  await invokeCommand<null>("open_path", { path, cwd: cwd ?? null });
};

export const clipboardImage = () => invokeCommand<string | null>("clipboard_image");

export const previewFile = (path: string, cwd?: string | null) =>
  invokeCommand<PreviewLink>("preview_file", { path, cwd: cwd ?? null });

export const memoryRequest = (verb: string, payload: Record<string, unknown>) =>
  invokeJson("memory", { verb, payload: JSON.stringify(payload) });

/** Null on any failure: the settings show "unavailable" instead. */
export async function byokStatus(language?: string | null): Promise<ByokStatus | null> {
  try {
    return parseByokStatus(await invokeJson("byok_status", { language: language ?? null }));
  } catch {
    return null;
  }
}

async function byokProvider(args: Record<string, unknown>): Promise<ProviderResult> {
  let answer: unknown;
  try {
    answer = await invokeJson("byok_provider", args);
  } catch {
    return { ok: false, error: "unavailable" };
  }
  return readProviderResult(answer);
}

export const byokSaveKey = (provider: string, key: string, language?: string | null) =>
  byokProvider({ verb: "key", provider, key, language: language ?? null });

export const byokRemoveKey = (provider: string, language?: string | null) =>
  byokProvider({ verb: "remove", provider, key: null, language: language ?? null });

export const signOut = async (language?: string | null): Promise<void> => {
  await invokeCommand<null>("sign_out", { language: language ?? null });
};

export const fetchUsage = (language?: string | null) => invokeJson("usage", { language: language ?? null });

export const createWorkspace = (name?: string | null) => {
  const trimmed = name?.trim() ?? "";
  return invokeCommand<string>("create_workspace", { name: trimmed === "" ? null : trimmed });
};

/**
 * Subscribes to the sign-in process's output, then starts it. Only events of
 * `generation` reach `onRecord`; a failed start leaves no listener behind.
 */
export async function listenLogin(
  generation: number,
  language: string | null | undefined,
  onRecord: (record: LoginRecord | LoginExit) => void,
): Promise<Unsubscribe> {
  const unsubscribe = await listenEvent<unknown>("login", (raw) => {
    const p = readProcessEvent(raw);
    if (p === null || p.generation !== generation) return;
    if (p.kind === "exit") {
      onRecord({ event: "exit", code: p.code });
    } else if (p.kind === "line") {
      let record: unknown;
      try {
        record = JSON.parse(p.data);
      } catch {
        return;
      }
      onRecord(record);
    }
  });
  try {
    await invokeCommand<null>("login_start", { generation, language: language ?? null });
  } catch (failure) {
    unsubscribe();
    throw failure;
  }
  return unsubscribe;
}

export const loginCancel = async (): Promise<void> => {
  await invokeCommand<null>("login_cancel");
};

export async function checkForUpdate(): Promise<UpdateStatus> {
  const reading = validateUpdateStatus(await invokeCommand<unknown>("update_check"));
  if (!reading.ok) throw new Error(reading.error);
  return reading.value;
}

export const installUpdate = async (): Promise<void> => {
  await invokeCommand<null>("update_install");
};

export const listenUpdateProgress = (handler: (progress: UpdateProgress) => void) =>
  listenEvent<UpdateProgress>("update-progress", handler);

/** The whole bridge as one value, for callers that take it as a dependency. */
export const shellBridge = {
  invokeCommand,
  listenEvent,
  pickFolder,
  appInfo,
  setPrefs,
  listSessions,
  renameSession,
  deleteSession,
  gitInfo,
  listProjectFiles,
  windowDrag,
  windowMinimize,
  windowToggleMaximize,
  windowIsMaximized,
  windowClose,
  openExternal,
  openPath,
  clipboardImage,
  previewFile,
  memoryRequest,
  byokStatus,
  byokSaveKey,
  byokRemoveKey,
  signOut,
  fetchUsage,
  createWorkspace,
  listenLogin,
  loginCancel,
  checkForUpdate,
  installUpdate,
  listenUpdateProgress,
};

export type ShellBridge = typeof shellBridge;
