// The update flow's state and the pure steps between its phases.
import { errorText } from "../shell/error_text";
import type { UpdateProgress, UpdateStatus } from "../shell/bridge";
import type { TextRef } from "../views/settings/settings";

export type UpdateState =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "none" }
  | { phase: "disabled"; reason: string }
  | { phase: "available"; version: string; notes: string | null }
  | { phase: "downloading"; version: string; percent: number | null }
  | { phase: "installing"; version: string }
  | { phase: "error"; during: "check" | "install"; message: string; version: string | null };

export function updateStateFromStatus(status: UpdateStatus): UpdateState {
  switch (status.status) {
    case "available":
      return { phase: "available", version: status.version, notes: status.notes };
    case "none":
      return { phase: "none" };
    case "disabled":
      return { phase: "disabled", reason: status.reason };
  }
}

/** The version an install would fetch, when the state names one. */
export function stateVersion(state: UpdateState): string | null {
  switch (state.phase) {
    case "available":
    case "downloading":
    case "installing":
    case "error":
      return state.version;
    default:
      return null;
  }
}

export function progressState(version: string, payload: Partial<UpdateProgress> | null | undefined): UpdateState {
  if (payload?.phase === "installing") return { phase: "installing", version };
  const raw = payload?.percent;
  const percent = typeof raw === "number" && Number.isFinite(raw) ? Math.min(100, Math.max(0, Math.round(raw))) : null;
  return { phase: "downloading", version, percent };
}

const ERROR_LIMIT = 160;

/** First line of the failure's text, trimmed and kept short enough for the card. */
export function updateErrorText(failure: unknown): string {
  const line = (errorText(failure).split(/\r?\n|\r/)[0] ?? "").trim();
  return line.length > ERROR_LIMIT ? `${line.slice(0, ERROR_LIMIT - 3)}...` : line;
}

export function bannerVisible(state: UpdateState, dismissed: boolean): boolean {
  if (state.phase === "downloading" || state.phase === "installing") return true;
  if (dismissed) return false;
  return state.phase === "available" || (state.phase === "error" && state.during === "install");
}

export type { TextRef };

/** The banner's body line, shared by the settings' description of the state. */
function progressText(state: UpdateState): TextRef | null {
  switch (state.phase) {
    case "available":
      return { key: "update.available", values: { version: state.version } };
    case "downloading":
      return state.percent === null
        ? { key: "update.downloading" }
        : { key: "update.downloadingPercent", values: { percent: state.percent } };
    case "installing":
      return { key: "update.installing" };
    default:
      return null;
  }
}

export function bannerBodyText(state: UpdateState): TextRef | null {
  if (state.phase === "error" && state.during === "install") {
    return { key: "update.failed", values: { error: state.message } };
  }
  return progressText(state);
}

export function updateStatusText(state: UpdateState): TextRef {
  switch (state.phase) {
    case "idle":
      return { key: "settings.updateAuto" };
    case "checking":
      return { key: "settings.updateChecking" };
    case "none":
      return { key: "settings.updateNone" };
    case "disabled":
      return { key: state.reason === "env" ? "settings.updateOffEnv" : "settings.updateOffBuild" };
    case "error":
      return state.during === "check"
        ? { key: "settings.updateCheckFailed", values: { error: state.message } }
        : { key: "update.failed", values: { error: state.message } };
    default:
      return progressText(state) as TextRef;
  }
}

export function canCheckForUpdate(state: UpdateState): boolean {
  return !["checking", "downloading", "installing", "disabled"].includes(state.phase);
}
