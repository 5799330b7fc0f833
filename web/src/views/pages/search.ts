// The search dialog's results: one query over chats, folders, memory notes,
// automations and sites, each group capped.
import type { Automation, Site } from "../../appearance";
import { baseName } from "../../shared";
import type { SessionSummary } from "../../shell/bridge";
import { visibleEntries, type MemoryEntry, type MemoryState } from "../memory/state";

export type SearchResults = {
  sessions: SessionSummary[];
  folders: string[];
  memory: MemoryEntry[];
  automations: Automation[];
  sites: Site[];
};

export const SEARCH_LIMITS = { sessions: 6, folders: 5, memory: 4, automations: 4, sites: 3 } as const;

const contains = (needle: string, ...texts: string[]) => texts.some((text) => text.toLowerCase().includes(needle));

export function searchAll(
  query: string,
  sources: {
    recent: readonly string[];
    sessions: readonly SessionSummary[];
    memory: MemoryState | null;
    automations: readonly Automation[];
    sites: readonly Site[];
  },
): SearchResults {
  const needle = query.trim().toLowerCase();
  const notes =
    needle === "" || sources.memory === null
      ? []
      : [...visibleEntries(sources.memory.workspace?.entries ?? [], needle), ...visibleEntries(sources.memory.global.entries, needle)];
  return {
    sessions: sources.sessions.filter((s) => contains(needle, s.title)).slice(0, SEARCH_LIMITS.sessions),
    folders: sources.recent.filter((f) => contains(needle, baseName(f), f)).slice(0, SEARCH_LIMITS.folders),
    memory: notes.slice(0, SEARCH_LIMITS.memory),
    automations: sources.automations.filter((a) => contains(needle, a.name, a.description)).slice(0, SEARCH_LIMITS.automations),
    sites: sources.sites.filter((s) => contains(needle, s.name, s.url)).slice(0, SEARCH_LIMITS.sites),
  };
}

export const hasResults = (results: SearchResults): boolean => Object.values(results).some((group) => group.length > 0);
