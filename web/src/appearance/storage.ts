/** The page's own storage keys; every one begins with "zandrel.desktop.". */
export const STORAGE_KEYS = {
  theme: "zandrel.desktop.theme",
  mode: "zandrel.desktop.mode",
  uiPrefs: "zandrel.desktop.uiprefs.v1",
  sites: "zandrel.desktop.sites.v1",
  automations: "zandrel.desktop.automations.v1",
  archivedSessions: "zandrel.desktop.archivedSessions.v1",
  slashRecent: "zandrel.desktop.slashRecent.v1",
  knowledge: "zandrel.desktop.knowledge.v1",
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The part of the Web Storage interface the page uses. */
export type KeyValueStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

// Reaching localStorage itself throws where storage is disabled.
function pageStorage(): KeyValueStore | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The stored text of a key; null when absent or when storage cannot be read. */
export function readText(key: string, storage: KeyValueStore | null = pageStorage()): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

/** Stores a text; a full or disabled storage drops the write. */
export function writeText(key: string, text: string, storage: KeyValueStore | null = pageStorage()): void {
  try {
    storage?.setItem(key, text);
  } catch {
    // storage full or disabled: the value simply is not kept
  }
}

export function removeStored(key: string, storage: KeyValueStore | null = pageStorage()): void {
  try {
    storage?.removeItem(key);
  } catch {
    // nothing to do when storage is unavailable
  }
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * A stored JSON value, or the fallback when the key is absent or empty, storage cannot be read or
 * the text is not JSON. An array fallback also wins over a stored non-array, an object fallback over a
 * stored non-object, so callers always get the shape they asked for.
 */
export function readStored<T>(key: string, fallback: T, storage: KeyValueStore | null = pageStorage()): T {
  const text = readText(key, storage);
  if (!text) return fallback;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (Array.isArray(fallback) && !Array.isArray(value)) return fallback;
  if (isPlainObject(fallback) && !isPlainObject(value)) return fallback;
  return value as T;
}

export function writeStored(key: string, value: unknown, storage: KeyValueStore | null = pageStorage()): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeText(key, text, storage);
}
