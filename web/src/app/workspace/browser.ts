// The in-app browser's history as the workspace keeps it.
// The address rules here are the small subset the shell needs until the side
// panel's own module provides them.

export type BrowserEntry = { url: string; label: string; file?: string };
export type BrowserHistory = { entries: readonly BrowserEntry[]; index: number };
export type AddressKind = { kind: "url"; url: string } | { kind: "file"; path: string } | { kind: "refused"; reason: string };

export const BROWSER_HISTORY_LIMIT = 50;
export const EMPTY_BROWSER: BrowserHistory = { entries: [], index: -1 };

export function pushBrowserEntry(history: BrowserHistory, entry: BrowserEntry): BrowserHistory {
  const current = history.entries[history.index];
  if (current !== undefined && current.url === entry.url) {
    return { entries: [...history.entries.slice(0, history.index), entry], index: history.index };
  }
  const entries = [...history.entries.slice(0, history.index + 1), entry].slice(-BROWSER_HISTORY_LIMIT);
  return { entries, index: entries.length - 1 };
}

/** The history moved to `index`, with that entry's address replaced when given. */
export function moveBrowser(history: BrowserHistory, index: number, url?: string): BrowserHistory {
  const entry = history.entries[index];
  if (entry === undefined) return history;
  if (url === undefined) return { entries: history.entries, index };
  const entries = history.entries.map((e, i) => (i === index ? { ...e, url } : e));
  return { entries, index };
}

export function classifyAddress(text: string, pageOrigin: string): AddressKind {
  const trimmed = text.trim();
  if (trimmed === "") return { kind: "refused", reason: "empty" };
  if (/^https?:\/\//i.test(trimmed)) {
    let url: URL;
    try {
      url = new URL(trimmed);
    } catch {
      return { kind: "refused", reason: "invalid" };
    }
    if (url.username !== "" || url.password !== "") return { kind: "refused", reason: "credentials" };
    if (url.origin === pageOrigin) return { kind: "refused", reason: "app" };
    return { kind: "url", url: url.href };
  }
  const path = trimmed.split(/[?#]/)[0] ?? "";
  if (/\.html?$/i.test(path)) return { kind: "file", path };
  if (/^[a-z][a-z0-9+.-]*:/i.test(trimmed)) return { kind: "refused", reason: "scheme" };
  return { kind: "refused", reason: "unknown" };
}
