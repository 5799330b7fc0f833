// The update flow: a silent check after start, checks the user asks for, and
// the download and installation that end the application.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { checkForUpdate, installUpdate, listenUpdateProgress } from "../shell/bridge";
import { progressState, stateVersion, updateErrorText, updateStateFromStatus, type UpdateState } from "./update";

export const SILENT_CHECK_DELAY_MS = 4000;

export type UpdaterDeps = {
  checkForUpdate: typeof checkForUpdate;
  installUpdate: typeof installUpdate;
  listenUpdateProgress: typeof listenUpdateProgress;
};

const DEFAULT_DEPS: UpdaterDeps = { checkForUpdate, installUpdate, listenUpdateProgress };

export type Updater = {
  state: UpdateState;
  dismissed: boolean;
  check: (silent?: boolean) => Promise<void>;
  install: () => Promise<void>;
  dismiss: () => void;
};

export function useUpdater(enabled: boolean, deps: UpdaterDeps = DEFAULT_DEPS): Updater {
  const [state, setStateValue] = useState<UpdateState>({ phase: "idle" });
  const [dismissed, setDismissed] = useState(false);
  // The steps below run across awaits, so they read and write through refs.
  const current = useRef(state);
  const busy = useRef(false);
  const setState = useCallback((next: UpdateState) => {
    current.current = next;
    setStateValue(next);
  }, []);

  const check = useCallback(
    async (silent = false) => {
      if (busy.current) return;
      busy.current = true;
      const before = current.current;
      if (!silent) setState({ phase: "checking" });
      try {
        const next = updateStateFromStatus(await deps.checkForUpdate());
        if (next.phase === "available" && next.version !== stateVersion(before)) setDismissed(false);
        setState(next);
      } catch (failure) {
        setState(silent ? before : { phase: "error", during: "check", message: updateErrorText(failure), version: null });
      } finally {
        busy.current = false;
      }
    },
    [deps, setState],
  );

  const install = useCallback(async () => {
    const version = stateVersion(current.current);
    if (busy.current || version === null) return;
    busy.current = true;
    setDismissed(false);
    setState({ phase: "downloading", version, percent: null });
    let unsubscribe: (() => void) | null = null;
    try {
      unsubscribe = await deps.listenUpdateProgress((payload) => setState(progressState(version, payload)));
      await deps.installUpdate();
    } catch (failure) {
      setState({ phase: "error", during: "install", message: updateErrorText(failure), version });
    } finally {
      unsubscribe?.();
      busy.current = false;
    }
  }, [deps, setState]);

  const dismiss = useCallback(() => setDismissed(true), []);

  useEffect(() => {
    if (!enabled) return;
    const timer = setTimeout(() => void check(true), SILENT_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [enabled, check]);

  return { state, dismissed, check, install, dismiss };
}
