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
