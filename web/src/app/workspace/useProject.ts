// The open project folder and what the views show of it: its git state, its
// files, its listed sessions, and the recent folders. An answer for a folder
// the user has left meanwhile is dropped.
import { useRef, useState } from "preact/hooks";
import type { LatestValues } from "../../runtime";
import * as bridge from "../../shell/bridge";
import type { GitInfo, SessionSummary } from "../../shell/bridge";
import { rememberRecent } from "./conversations";

const NO_GIT: GitInfo = { branch: null, dirty: 0 };

export type Project = {
  folder: string | null;
  git: GitInfo | null;
  files: readonly string[];
  listed: readonly SessionSummary[];
  recent: readonly string[];
  /** The listed sessions as the latest answer left them (read by asynchronous steps). */
  listedNow(): readonly SessionSummary[];
  /** Makes the folder current: what was shown of the old one is cleared, then the new one is asked for. */
  open(folder: string): void;
  /** Puts the folder in front of the recent folders unless it is among them. */
  remember(folder: string): void;
  refreshSessions(folder: string): void;
  refreshGitAndFiles(folder: string): void;
};

/** `latest` is the record the runtimes read; the current folder is written there at once. */
export function useProject(initialRecent: readonly string[], latest: () => LatestValues): Project {
  const [folder, setFolder] = useState<string | null>(null);
  const [git, setGit] = useState<GitInfo | null>(null);
  const [files, setFiles] = useState<readonly string[]>([]);
  const [listed, setListed] = useState<readonly SessionSummary[]>([]);
  const [recent, setRecent] = useState<readonly string[]>(initialRecent);
  const listedRef = useRef(listed);
  listedRef.current = listed;

  const isCurrent = (candidate: string) => latest().project === candidate;
  const refreshSessions = (target: string) => {
    bridge.listSessions(target).then(
      (rows) => isCurrent(target) && setListed(Array.isArray(rows) ? rows : []),
      () => isCurrent(target) && setListed([]),
    );
  };
  const refreshGitAndFiles = (target: string) => {
    void Promise.all([bridge.gitInfo(target).catch(() => NO_GIT), bridge.listProjectFiles(target).catch(() => [])]).then(
      ([info, list]) => {
        if (!isCurrent(target)) return;
        setGit(info ?? NO_GIT);
        setFiles(Array.isArray(list) ? list : []);
      },
    );
  };
  const open = (target: string) => {
    latest().project = target;
    setFolder(target);
    setListed([]);
    listedRef.current = [];
    setGit(null);
    setFiles([]);
    refreshSessions(target);
    refreshGitAndFiles(target);
  };
  return {
    folder,
    git,
    files,
    listed,
    recent,
    listedNow: () => listedRef.current,
    open,
    remember: (target) => setRecent((list) => rememberRecent(list, target)),
    refreshSessions,
    refreshGitAndFiles,
  };
}
