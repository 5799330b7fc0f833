// Continuing a conversation in a new session file from one of its answers.
import { isRecord } from "../chat/content";
import type { ChatItem } from "../chat/types";
import { translate } from "../i18n/translate";
import { errorText } from "../shell/error_text";
import { addNotice } from "./dispatch";
import { answerData } from "./readers";
import { activeRuntime, type RuntimeStore } from "./registry";
import { loadHistory, loadRuntimeState } from "./store";
import type { AgentRuntime } from "./types";

export const BRANCH_POLL_TRIES = 60;
export const BRANCH_POLL_INTERVAL_MS = 100;

type Entry = { id: string; parentId: unknown; type: unknown; message: unknown };

function readEntries(value: unknown): Map<string, Entry> {
  const byId = new Map<string, Entry>();
  if (!Array.isArray(value)) return byId;
  for (const entry of value) {
    if (isRecord(entry) && typeof entry.id === "string") {
      byId.set(entry.id, { id: entry.id, parentId: entry.parentId, type: entry.type, message: entry.message });
    }
  }
  return byId;
}

const messageRole = (entry: Entry): unknown =>
  entry.type === "message" && isRecord(entry.message) ? entry.message.role : undefined;

/** The entries from the root to the leaf, following `parentId`; a missing or repeated id ends the walk. */
export function leafPath(entries: unknown, leafId: unknown): Entry[] {
  const byId = readEntries(entries);
  const path: Entry[] = [];
  const seen = new Set<string>();
  let id: unknown = leafId;
  while (typeof id === "string" && !seen.has(id)) {
    const entry = byId.get(id);
    if (entry === undefined) break;
    seen.add(id);
    path.push(entry);
    id = entry.parentId;
  }
  return path.reverse();
}

/** How many assistant items come after the assistant item `itemId`; undefined when there is none. */
export function answersAfter(items: readonly ChatItem[], itemId: string): number | undefined {
  const at = items.findIndex((item) => item.kind === "assistant" && item.id === itemId);
  if (at < 0) return undefined;
  return items.slice(at + 1).filter((item) => item.kind === "assistant").length;
}

/**
 * The entry to branch at: the answer `count` places before the last one on the
 * leaf's path, carried forward over its tool results up to the next user message.
 */
export function branchPoint(entries: unknown, leafId: unknown, count: number): string | undefined {
  const path = leafPath(entries, leafId);
  const answers = path.flatMap((entry, index) => (messageRole(entry) === "assistant" ? [index] : []));
  let at = answers[answers.length - 1 - count];
  if (at === undefined) return undefined;
  while (at + 1 < path.length && messageRole(path[at + 1] as Entry) !== "user") at += 1;
  return path[at]?.id;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Branches the runtime's session at `entryId` (at its leaf without one); fails with the reason. */
export async function branchSession(
  store: RuntimeStore,
  runtime: AgentRuntime,
  entryId: string | undefined,
  title: string,
): Promise<void> {
  const before = runtime.sessionFile;
  const { client } = runtime;
  await client.call({ type: "prompt", message: entryId === undefined ? "/branch" : `/branch ${entryId}` });
  let moved = false;
  for (let attempt = 0; attempt < BRANCH_POLL_TRIES && !moved; attempt += 1) {
    if (attempt > 0) await pause(BRANCH_POLL_INTERVAL_MS);
    const file = answerData(await client.call({ type: "get_state" })).sessionFile;
    moved = typeof file === "string" && file !== before;
  }
  if (!moved) throw new Error("timeout");
  const name = translate(store.latest.language, "branch.title", { title });
  await client.call({ type: "set_session_name", name }).catch(() => undefined);
  await loadHistory(store, runtime);
  await loadRuntimeState(store, runtime);
  store.host.refreshSessions(runtime.project);
  if (runtime.sessionFile !== undefined) store.host.pushChatHistory(runtime.sessionFile);
}

/** The message list's branch action on the active runtime. */
export async function branchFromMessage(store: RuntimeStore, itemId: string): Promise<void> {
  const runtime = activeRuntime(store);
  if (runtime === undefined || runtime.starting || runtime.chat.running || runtime.crashed !== null) return;
  const count = answersAfter(runtime.chat.items, itemId);
  if (count === undefined) return;
  const untitled = translate(store.latest.language, "sessions.untitled");
  try {
    const data = answerData(await runtime.client.call({ type: "get_entries" }));
    const point = branchPoint(data.entries ?? [], data.leafId ?? null, count);
    if (point === undefined) throw new Error(untitled);
    const title = store.host.conversationTitle(runtime);
    await branchSession(store, runtime, point, title !== undefined && title !== "" ? title : untitled);
  } catch (failure) {
    addNotice(store, runtime, "error", translate(store.latest.language, "branch.failed", { message: errorText(failure) }));
  }
}
