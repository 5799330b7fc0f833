// The two modes the user picks: the permission mode the agents run in and the
// workspace mode ("coding" or "cowork"), which is stored.
import { useState } from "preact/hooks";
import { readMode } from "../../appearance/prefs";
import { STORAGE_KEYS, writeText } from "../../appearance/storage";
import type { LatestValues, WorkspaceMode } from "../../runtime";

export type Modes = {
  permissionMode: string;
  workspaceMode: WorkspaceMode;
  /** Only what is shown; the runtimes learn a new permission mode through their own action. */
  showPermissionMode(mode: string): void;
  setWorkspaceMode(mode: WorkspaceMode): void;
};

/** `latest` is the record the runtimes read; a new workspace mode is written there at once. */
export function useModes(initialPermissionMode: string | null | undefined, latest: () => LatestValues): Modes {
  const [permissionMode, showPermissionMode] = useState(initialPermissionMode ?? "ask");
  const [workspaceMode, setWorkspaceModeValue] = useState<WorkspaceMode>(() => readMode());
  return {
    permissionMode,
    workspaceMode,
    showPermissionMode,
    setWorkspaceMode: (mode) => {
      latest().workspaceMode = mode;
      setWorkspaceModeValue(mode);
      writeText(STORAGE_KEYS.mode, mode);
    },
  };
}
