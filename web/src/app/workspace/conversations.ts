// Which conversation a folder or a saved session shows, and what the sidebar
// learns from the open conversations. Pure reads of the runtime records.
import type { ChatState } from "../../chat/types";
import type { SessionSummary } from "../../shell/bridge";

/** The members of a runtime record these steps read. */
export type RuntimeView = {
  id: string;
  project: string;
  sessionFile?: string;
  draft: boolean;
  starting: boolean;
  crashed: string | null;
  chat: ChatState;
};

export const RECENT_LIMIT = 12;
export const PENDING_TITLE_LIMIT = 80;
export const CONVERSATION_TITLE_LIMIT = 64;

const busy = (r: RuntimeView) => r.chat.running || r.chat.compacting;

/** An idle, empty, healthy draft of the folder that can take a new conversation. */
export function findReusableDraft<R extends RuntimeView>(runtimes: Iterable<R>, folder: string): R | undefined {
  for (const r of runtimes) {
    if (r.project !== folder || !r.draft || r.starting || r.crashed !== null || busy(r)) continue;
    if (r.chat.items.length === 0 && r.chat.dialogs.length === 0 && r.chat.queued.length === 0) return r;
  }
  return undefined;
}

/** The conversation to show for a folder: a lively one, else a reusable draft, else a healthy one. */
export function runtimeToShow<R extends RuntimeView>(runtimes: Iterable<R>, folder: string): R | undefined {
  const own = [...runtimes].filter((r) => r.project === folder);
  return (
    own.find((r) => r.chat.running || r.starting || r.chat.dialogs.length > 0 || r.chat.compacting) ??
    findReusableDraft(own, folder) ??
    own.find((r) => r.crashed === null)
  );
}

/** Whether a session's conversation may not be forked or deleted now. */
export const isSessionBusy = (r: RuntimeView | undefined) => r !== undefined && (r.starting || busy(r));

export function rememberRecent(recent: readonly string[], folder: string): readonly string[] {
  return recent.includes(folder) ? recent : [folder, ...recent].slice(0, RECENT_LIMIT);
}

const squash = (text: string) => text.replace(/\s+/g, " ").trim();

function firstUserText(chat: ChatState): string | undefined {
  const item = chat.items.find((i) => i.kind === "user");
  return item !== undefined && item.kind === "user" ? item.text : undefined;
}

function pendingTitle(text: string): string {
  const line = squash(text);
  return line.length > PENDING_TITLE_LIMIT ? `${line.slice(0, PENDING_TITLE_LIMIT - 1)}…` : line;
}

/** The listed sessions, with rows in front for new conversations the list does not hold yet. */
export function sessionsWithPending(
  listed: readonly SessionSummary[],
  runtimes: Iterable<RuntimeView>,
  project: string | null,
  now: number,
): readonly SessionSummary[] {
  if (project === null) return listed;
  const known = new Set(listed.map((s) => s.path));
  const pending: SessionSummary[] = [];
  for (const r of runtimes) {
    if (r.project !== project || r.sessionFile === undefined || known.has(r.sessionFile)) continue;
    const text = firstUserText(r.chat);
    const title = text === undefined ? "" : pendingTitle(text);
    if (title === "") continue;
    known.add(r.sessionFile);
    pending.push({ path: r.sessionFile, id: "pending", title, modified_ms: now, parent_path: null });
  }
  return pending.length === 0 ? listed : [...pending, ...listed];
}

/** Session files with an open dialog ("waiting"), and of the rest those that run or start. */
export function sessionMarks(runtimes: Iterable<RuntimeView>): { running: Set<string>; waiting: Set<string> } {
  const running = new Set<string>();
  const waiting = new Set<string>();
  for (const r of runtimes) {
    if (r.sessionFile === undefined) continue;
    if (r.chat.dialogs.length > 0) waiting.add(r.sessionFile);
    else if (r.chat.running || r.starting) running.add(r.sessionFile);
  }
  return { running, waiting };
}

/** Whether the session list must be polled: a running conversation's file is not listed yet. */
export function needsSessionPolling(runtimes: Iterable<RuntimeView>, project: string | null, listed: readonly SessionSummary[]): boolean {
  if (project === null) return false;
  const known = new Set(listed.map((s) => s.path));
  for (const r of runtimes) {
    if (r.project === project && r.chat.running && r.sessionFile !== undefined && !known.has(r.sessionFile)) return true;
  }
  return false;
}

export function conversationTitle(runtime: RuntimeView | undefined, listed: readonly SessionSummary[]): string | undefined {
  if (runtime === undefined) return undefined;
  if (runtime.chat.sessionName) return runtime.chat.sessionName;
  const row = runtime.sessionFile === undefined ? undefined : listed.find((s) => s.path === runtime.sessionFile);
  if (row?.title) return row.title;
  const text = firstUserText(runtime.chat);
  return text ? text.slice(0, CONVERSATION_TITLE_LIMIT) : undefined;
}
