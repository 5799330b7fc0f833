// The start-up sequence: which screen the window shows first.
import type { AppInfo } from "../shell/bridge";
import { errorText } from "../shell/error_text";

export type AppPhase = { name: "loading" } | { name: "broken"; message: string } | { name: "signin" } | { name: "ready" };

export const DEFAULT_APP_INFO: AppInfo = {
  version: "",
  agent_dir: null,
  cli_error: null,
  language: null,
  permission_mode: null,
  recent_projects: [],
  web_url: "",
};

export function isNotSignedIn(answer: unknown): boolean {
  if (typeof answer !== "object" || answer === null) return false;
  const error = (answer as { error?: unknown }).error;
  return typeof error === "object" && error !== null && (error as { code?: unknown }).code === "not_signed_in";
}

/** The answer with absent members filled in; an answer that is no object counts as a failure. */
export function normalizeAppInfo(answer: unknown): AppInfo {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) {
    throw new Error("app_info gave no answer");
  }
  const info = { ...DEFAULT_APP_INFO, ...(answer as Partial<AppInfo>) };
  const recent = Array.isArray(info.recent_projects) ? info.recent_projects.filter((p) => typeof p === "string") : [];
  return { ...info, recent_projects: recent };
}

export type StartUpDeps = {
  appInfo: () => Promise<AppInfo>;
  fetchUsage: (language: string) => Promise<unknown>;
  /** The interface language for the answer's stored choice. */
  pickLanguage: (stored: string | null) => string;
  /** The answer is kept and its language applied before `usage` is asked. */
  onInfo: (info: AppInfo, language: string) => void;
};

/** `app_info`, then (unless the CLI is missing) `usage` in the chosen language. */
export async function startUp(deps: StartUpDeps): Promise<AppPhase> {
  let info: AppInfo;
  try {
    info = normalizeAppInfo(await deps.appInfo());
  } catch (failure) {
    return { name: "broken", message: errorText(failure) };
  }
  const language = deps.pickLanguage(info.language);
  deps.onInfo(info, language);
  if (info.cli_error) return { name: "broken", message: info.cli_error };
  const usage = await deps.fetchUsage(language).catch(() => null);
  return isNotSignedIn(usage) ? { name: "signin" } : { name: "ready" };
}
