// The agent's memory as the page sees it: the normalised answer of the
// `memory` command, and the pure helpers the memory views share.

export const MEMORY_KINDS = ["preference", "convention", "fact", "lesson", "workflow", "overview", "note"] as const;
export type MemoryKind = (typeof MEMORY_KINDS)[number];

/** The kinds a user may pick when adding a note, in the chooser's order. */
export const ADDABLE_KINDS: readonly MemoryKind[] = ["note", "preference", "convention", "workflow", "lesson", "fact"];

export const MEMORY_TEXT_LIMIT = 600;

export type MemoryEntry = {
  id: string;
  kind: MemoryKind;
  text: string;
  source: "user" | "agent";
  createdAt: number;
  updatedAt: number;
};

export type MemorySettings = { enabled: boolean; global: boolean; workspace: boolean; learn: boolean };

export type MemoryWorkspace = { root: string; name: string; entries: MemoryEntry[]; sessions: number; turns: number };

export type MemoryWorkspaceSummary = MemoryWorkspace & { id: string; lastUsedAt: number };

export type MemoryState = {
  settings: MemorySettings;
  global: { entries: MemoryEntry[]; sessions: number; turns: number; firstSeenAt: number };
  workspace: MemoryWorkspace | null;
  workspaces: MemoryWorkspaceSummary[];
};

export type MemoryResult = { ok: true; added?: number; state: MemoryState } | { ok: false; error: string };

/** What a memory view calls to reach the memory: the shell's `callMemory`. */
export type MemoryAction = (verb: string, payload: Record<string, unknown>) => Promise<MemoryResult>;

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null && !Array.isArray(value);
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const flag = (value: unknown): boolean => (typeof value === "boolean" ? value : true);
const isKind = (value: unknown): value is MemoryKind => (MEMORY_KINDS as readonly unknown[]).includes(value);

function readEntries(value: unknown): MemoryEntry[] {
  if (!Array.isArray(value)) return [];
  const kept: MemoryEntry[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== "string" || typeof entry.text !== "string") continue;
    kept.push({
      id: entry.id,
      kind: isKind(entry.kind) ? entry.kind : "note",
      text: entry.text,
      source: entry.source === "user" ? "user" : "agent",
      createdAt: count(entry.createdAt),
      updatedAt: count(entry.updatedAt),
    });
  }
  return kept;
}

function readWorkspace(value: Fields & { root: string }): MemoryWorkspace {
  return {
    root: value.root,
    name: typeof value.name === "string" ? value.name : value.root,
    entries: readEntries(value.entries),
    sessions: count(value.sessions),
    turns: count(value.turns),
  };
}

const UNAVAILABLE: MemoryResult = { ok: false, error: "unavailable" };

export function parseMemoryAnswer(value: unknown): MemoryResult {
  if (!isObject(value)) return UNAVAILABLE;
  if (value.ok !== true) return { ok: false, error: typeof value.error === "string" ? value.error : "unavailable" };
  const state = value.state;
  if (!isObject(state) || !isObject(state.global)) return UNAVAILABLE;
  const settings = isObject(state.settings) ? state.settings : {};
  const workspace = state.workspace;
  const parsed: MemoryState = {
    settings: {
      enabled: flag(settings.enabled),
      global: flag(settings.global),
      workspace: flag(settings.workspace),
      learn: flag(settings.learn),
    },
    global: {
      entries: readEntries(state.global.entries),
      sessions: count(state.global.sessions),
      turns: count(state.global.turns),
      firstSeenAt: count(state.global.firstSeenAt),
    },
    workspace: isObject(workspace) && typeof workspace.root === "string" ? readWorkspace({ ...workspace, root: workspace.root }) : null,
    workspaces: (Array.isArray(state.workspaces) ? state.workspaces : []).flatMap((member: unknown) =>
      isObject(member) && typeof member.id === "string" && typeof member.root === "string"
        ? [{ ...readWorkspace({ ...member, root: member.root }), id: member.id, lastUsedAt: count(member.lastUsedAt) }]
        : [],
    ),
  };
  return typeof value.added === "number" ? { ok: true, added: value.added, state: parsed } : { ok: true, state: parsed };
}

/** Overview notes first, then newest first; equal entries keep their order. */
export function sortMemoryEntries(entries: readonly MemoryEntry[]): MemoryEntry[] {
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => {
      const overview = Number(b.entry.kind === "overview") - Number(a.entry.kind === "overview");
      if (overview !== 0) return overview;
      return b.entry.updatedAt - a.entry.updatedAt || a.index - b.index;
    })
    .map(({ entry }) => entry);
}

export function matchesMemoryQuery(entry: MemoryEntry, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (needle === "") return true;
  return entry.text.toLowerCase().includes(needle) || entry.kind.includes(needle);
}

/** The notes of one list as the memory page and the search show them. */
export const visibleEntries = (entries: readonly MemoryEntry[], query: string): MemoryEntry[] =>
  sortMemoryEntries(entries).filter((entry) => matchesMemoryQuery(entry, query));

/** The root an add, update or remove names: the memory's workspace, else the open project. */
export const memoryRoot = (memory: MemoryState | null, project: string | null): string =>
  memory?.workspace?.root ?? project ?? "";
