// The in-app browser's history: the workspace holds it, these rules move it.

export const HISTORY_LIMIT = 50;

export type BrowserEntry = { url: string; label: string; file?: string };
export type BrowserHistory = { entries: readonly BrowserEntry[]; index: number };

export const emptyBrowserHistory: BrowserHistory = Object.freeze({ entries: Object.freeze([]), index: -1 });

export function currentEntry(history: BrowserHistory): BrowserEntry | null {
  return history.entries[history.index] ?? null;
}

export function pushBrowserEntry(history: BrowserHistory, entry: BrowserEntry): BrowserHistory {
  const current = currentEntry(history);
  if (current !== null && current.url === entry.url) {
    return { entries: [...history.entries.slice(0, history.index), entry], index: history.index };
  }
  const entries = [...history.entries.slice(0, history.index + 1), entry].slice(-HISTORY_LIMIT);
  return { entries, index: entries.length - 1 };
}

export const canGoBack = (history: BrowserHistory) => history.index > 0;
export const canGoForward = (history: BrowserHistory) => history.index < history.entries.length - 1;

/** The entry that going back (-1) or forward (1) would show, or null at either end. */
export function stepTarget(history: BrowserHistory, step: -1 | 1): BrowserEntry | null {
  const index = history.index + step;
  return index >= 0 ? (history.entries[index] ?? null) : null;
}

/**
 * Moves back or forward by one. `url` replaces the target entry's address: a project page is served
 * again before it is shown, and the preview server may answer on another port by then.
 */
export function stepBrowserHistory(history: BrowserHistory, step: -1 | 1, url?: string): BrowserHistory {
  const target = stepTarget(history, step);
  if (target === null) return history;
  const index = history.index + step;
  if (url === undefined || url === target.url) return { entries: history.entries, index };
  const entries = history.entries.map((entry, i) => (i === index ? { ...entry, url } : entry));
  return { entries, index };
}

/**
 * Gives one entry the fresh address its page was served under. The answer belongs to the entry it
 * was asked for: once that entry is gone (a new address dropped it), nothing changes, and the
 * current entry never moves.
 */
export function refreshBrowserEntry(history: BrowserHistory, entry: BrowserEntry, url: string): BrowserHistory {
  const index = history.entries.indexOf(entry);
  if (index === -1 || entry.url === url) return history;
  const entries = history.entries.map((e, i) => (i === index ? { ...e, url } : e));
  return { entries, index: history.index };
}
