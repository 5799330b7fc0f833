// The sessions the sidebar shows and its actions on them: rows for new
// conversations the list does not hold yet, the running and waiting marks,
// the polling while such a row waits, the archived set, and rename, delete,
// fork and archive.
import { useEffect, useRef, useState } from "preact/hooks";
import { readArchivedSessions } from "../../appearance/lists";
import { STORAGE_KEYS, writeStored } from "../../appearance/storage";
import { activeRuntime, addNotice, branchSession, disposeRuntime, startRuntime, type RuntimeStore } from "../../runtime";
import * as bridge from "../../shell/bridge";
import type { SessionSummary } from "../../shell/bridge";
import { errorText } from "../../shell/error_text";
import { isSessionBusy, needsSessionPolling, sessionMarks, sessionsWithPending } from "./conversations";
import type { Conversations } from "./useConversations";
import type { Project } from "./useProject";

export const SESSION_POLL_FIRST_MS = 300;
export const SESSION_POLL_EVERY_MS = 1_500;

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((x) => b.has(x));

const sameRows = (a: readonly SessionSummary[], b: readonly SessionSummary[]) =>
  a.length === b.length &&
  a.every((row, i) => {
    const other = b[i] as SessionSummary;
    return row === other || (row.path === other.path && row.id === other.id && row.title === other.title &&
      row.modified_ms === other.modified_ms && row.parent_path === other.parent_path);
  });

type Translate = (key: string, values?: Record<string, unknown>) => string;

export type Sessions = {
  /** The listed sessions with the pending rows in front. */
  rows: readonly SessionSummary[];
  running: ReadonlySet<string>;
  waiting: ReadonlySet<string>;
  archived: ReadonlySet<string>;
  rename(session: SessionSummary, name: string): Promise<void>;
  remove(session: SessionSummary): Promise<void>;
  fork(session: SessionSummary): Promise<void>;
  archive(session: SessionSummary, on: boolean): void;
};

export function useSessions(
  store: RuntimeStore,
  project: Project,
  conversations: Pick<Conversations, "activateRuntime" | "startNew" | "openSession">,
  t: Translate,
  onDeleted: (path: string) => void,
): Sessions {
  const [archived, setArchived] = useState<ReadonlySet<string>>(() => new Set(readArchivedSessions()));
  const archivedRef = useRef(archived);
  archivedRef.current = archived;
  const runtimes = () => store.runtimes.values();
  const holderOf = (path: string) => [...runtimes()].find((r) => r.sessionFile === path);
  // A notice for the active conversation is dropped when there is none.
  const notice = (text: string) => {
    const runtime = activeRuntime(store);
    if (runtime) addNotice(store, runtime, "error", text);
  };
  const refreshCurrent = () => {
    if (store.latest.project !== null) project.refreshSessions(store.latest.project);
  };
  const setArchivedStored = (next: ReadonlySet<string>) => {
    archivedRef.current = next;
    setArchived(next);
    writeStored(STORAGE_KEYS.archivedSessions, [...next]);
  };

  const rename = async (session: SessionSummary, name: string) => {
    const holder = holderOf(session.path);
    try {
      if (holder && holder.crashed === null && !holder.starting) await holder.client.call({ type: "set_session_name", name });
      else await bridge.renameSession(session.path, name);
    } catch (failure) {
      notice(t("session.renameFailed", { message: errorText(failure) }));
    }
    refreshCurrent();
  };
  const archive = (session: SessionSummary, on: boolean) => {
    const next = new Set(archived);
    if (on) next.add(session.path);
    else next.delete(session.path);
    setArchivedStored(next);
  };
  const remove = async (session: SessionSummary) => {
    const holder = holderOf(session.path);
    if (isSessionBusy(holder)) return notice(t("session.busy"));
    try {
      if (holder) {
        if (holder.id === store.activeId) {
          const other = [...runtimes()].find((r) => r !== holder && r.project === holder.project && r.crashed === null);
          if (other) conversations.activateRuntime(other);
          else void startRuntime(store, conversations.startNew(holder.project));
        }
        await disposeRuntime(store, holder);
      }
      await bridge.deleteSession(session.path);
      onDeleted(session.path);
      // Read after the awaits: the set may have changed meanwhile.
      const current = archivedRef.current;
      if (current.has(session.path)) {
        const next = new Set(current);
        next.delete(session.path);
        setArchivedStored(next);
      }
    } catch (failure) {
      notice(t("session.deleteFailed", { message: errorText(failure) }));
    }
    refreshCurrent();
  };
  const fork = async (session: SessionSummary) => {
    if (isSessionBusy(holderOf(session.path))) return notice(t("session.busy"));
    const untitled = t("sessions.untitled");
    try {
      await conversations.openSession(session.path, true);
      const holder = holderOf(session.path);
      if (!holder) throw new Error(untitled);
      await branchSession(store, holder, undefined, session.title || untitled);
    } catch (failure) {
      notice(t("branch.failed", { message: errorText(failure) }));
    }
  };

  const { folder, listed } = project;
  const polling = needsSessionPolling(runtimes(), folder, listed);
  useEffect(() => {
    if (!polling || folder === null) return;
    let timer = setTimeout(function poll() {
      project.refreshSessions(folder);
      timer = setTimeout(poll, SESSION_POLL_EVERY_MS);
    }, SESSION_POLL_FIRST_MS);
    return () => clearTimeout(timer);
  }, [polling, folder]);

  // The same rows and marks while nothing in them changes, so that a stream's draws leave the
  // sidebar's lists alone; a pending row keeps the time it first showed.
  const pendingSince = useRef(new Map<string, number>());
  const shown = useRef<{ rows: readonly SessionSummary[]; running: ReadonlySet<string>; waiting: ReadonlySet<string> } | null>(null);
  const now = Date.now();
  const withPending = sessionsWithPending(listed, runtimes(), folder, now);
  const pending = new Set(withPending.filter((row) => row.id === "pending").map((row) => row.path));
  for (const path of pendingSince.current.keys()) if (!pending.has(path)) pendingSince.current.delete(path);
  const rows = withPending.map((row) => {
    if (!pending.has(row.path)) return row;
    const since = pendingSince.current.get(row.path) ?? now;
    pendingSince.current.set(row.path, since);
    return { ...row, modified_ms: since };
  });
  const marks = sessionMarks(runtimes());
  const before = shown.current;
  shown.current = {
    rows: before !== null && sameRows(before.rows, rows) ? before.rows : pending.size === 0 ? listed : rows,
    running: before !== null && sameSet(before.running, marks.running) ? before.running : marks.running,
    waiting: before !== null && sameSet(before.waiting, marks.waiting) ? before.waiting : marks.waiting,
  };
  return {
    ...shown.current,
    archived,
    rename,
    remove,
    fork,
    archive,
  };
}
