// What is open (the folder and the active conversation's session) is kept in
// the page's session storage, which outlives a reload of the same view but not
// the app. The app page is reloaded only when its web process was lost, so a
// record found at start means the page came back: its folder and session are
// reopened as the user would open them, and the user is told. A workspace that
// closes normally (sign-out) removes the record, so the next sign-in starts afresh.
import { useEffect, useState } from "preact/hooks";
import { readText, removeStored, writeText, type KeyValueStore } from "../../appearance/storage";
import { activeRuntime, addNotice, startEnded, type RuntimeStore } from "../../runtime";
import type { Conversations } from "./useConversations";
import type { Project } from "./useProject";

export const OPEN_RECORD_KEY = "zandrel.desktop.open.v1";

export type OpenRecord = { folder: string; session: string | null };

function sessionStore(): KeyValueStore | null {
  try {
    return typeof window === "undefined" ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

/** The stored record; anything that is not one gives null. */
export function readOpenRecord(storage: KeyValueStore | null = sessionStore()): OpenRecord | null {
  const text = readText(OPEN_RECORD_KEY, storage);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return null;
    const { folder, session } = value as Record<string, unknown>;
    if (typeof folder !== "string" || folder === "") return null;
    return { folder, session: typeof session === "string" && session !== "" ? session : null };
  } catch {
    return null;
  }
}

export function writeOpenRecord(record: OpenRecord | null, storage: KeyValueStore | null = sessionStore()): void {
  if (record === null) removeStored(OPEN_RECORD_KEY, storage);
  else writeText(OPEN_RECORD_KEY, JSON.stringify(record), storage);
}

/** Opens the folder and the session of the record, then tells the user in the conversation shown. */
export async function reopen(
  record: OpenRecord,
  store: RuntimeStore,
  project: Pick<Project, "open">,
  conversations: Pick<Conversations, "openProject" | "openSession">,
  notice: string,
): Promise<void> {
  if (record.session === null) {
    conversations.openProject(record.folder);
    const started = activeRuntime(store);
    if (started) await startEnded(started);
  } else {
    // The folder first, without a fresh conversation, so the session is the only one started.
    if (store.latest.project !== record.folder) project.open(record.folder);
    await conversations.openSession(record.session, false);
  }
  const shown = activeRuntime(store);
  if (shown) addNotice(store, shown, "info", notice);
}

/** Keeps the record current and, once at start, reopens what a lost page had open. */
export function useReopen(
  store: RuntimeStore,
  project: Project,
  conversations: Conversations,
  notice: string,
  storage: KeyValueStore | null = sessionStore(),
): void {
  // Read before the first write below replaces it.
  const [found] = useState(() => readOpenRecord(storage));
  const [restoring, setRestoring] = useState(found !== null);
  useEffect(() => {
    if (found === null) return;
    void reopen(found, store, project, conversations, notice).finally(() => setRestoring(false));
  }, []);
  // A workspace that closes (sign-out) leaves nothing to reopen; a lost page never gets here.
  useEffect(() => () => writeOpenRecord(null, storage), []);
  const folder = project.folder;
  const session = activeRuntime(store)?.sessionFile ?? null;
  useEffect(() => {
    if (restoring) return;
    writeOpenRecord(folder === null ? null : { folder, session: folder === activeRuntime(store)?.project ? session : null }, storage);
  }, [restoring, folder, session]);
}
