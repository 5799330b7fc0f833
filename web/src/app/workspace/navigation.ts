// The workspace's Back and Forward: a short history of sections and sessions.
import type { Section } from "../../views/sidebar/Sidebar";

export type NavEntry = { section: Section; sessionPath?: string };
export type NavHistory = { entries: readonly NavEntry[]; index: number };

export const NAV_HISTORY_LIMIT = 30;

export const INITIAL_NAV: NavHistory = { entries: [{ section: "chat" }], index: 0 };

const sameEntry = (a: NavEntry | undefined, b: NavEntry) =>
  a !== undefined && a.section === b.section && a.sessionPath === b.sessionPath;

/** Drops what lies ahead, then appends unless the entry repeats the last one. */
export function pushNav(history: NavHistory, entry: NavEntry): NavHistory {
  const kept = history.entries.slice(0, history.index + 1);
  if (sameEntry(kept[kept.length - 1], entry)) {
    return kept.length === history.entries.length ? history : { entries: kept, index: history.index };
  }
  const entries = [...kept, entry].slice(-NAV_HISTORY_LIMIT);
  return { entries, index: entries.length - 1 };
}

export const canGoBack = (history: NavHistory) => history.index > 0;
export const canGoForward = (history: NavHistory) => history.index < history.entries.length - 1;

/** The history after one step (-1 back, +1 forward) and the entry it lands on; null when no step is possible. */
export function stepNav(history: NavHistory, step: -1 | 1): { history: NavHistory; entry: NavEntry } | null {
  const index = history.index + step;
  const entry = history.entries[index];
  if (entry === undefined || index < 0) return null;
  return { history: { entries: history.entries, index }, entry };
}

/**
 * The history without the entries of a deleted session (Back must not start an
 * agent on a file that is gone). Neighbours that become equal merge; the index
 * stays on the entry it was on, or on the nearest one before it.
 */
export function dropSessionEntries(history: NavHistory, path: string): NavHistory {
  const entries: NavEntry[] = [];
  let index = 0;
  history.entries.forEach((entry, i) => {
    if (entry.sessionPath === path) return;
    if (!sameEntry(entries[entries.length - 1], entry)) entries.push(entry);
    if (i <= history.index) index = entries.length - 1;
  });
  if (entries.length === history.entries.length) return history;
  return entries.length === 0 ? INITIAL_NAV : { entries, index: Math.max(0, index) };
}
