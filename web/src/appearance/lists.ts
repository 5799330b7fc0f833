import { STORAGE_KEYS, readStored, type KeyValueStore } from "./storage";
import type { WorkMode } from "./prefs";

export interface Site {
  id: string;
  name: string;
  url: string;
  kind: string;
}

export interface Automation {
  id: string;
  name: string;
  description: string;
  prompt: string;
  mode: WorkMode;
  lastRunAt?: number;
}

export interface KnowledgeNote {
  id: string;
  title: string;
  body: string;
}

export const BUILTIN_SITES: readonly Site[] = [
  { id: "site-web", name: "Zandrel Web (Local)", url: "http://localhost:13000", kind: "App" },
  { id: "site-mail", name: "Mailpit Inbox", url: "http://localhost:18025", kind: "Dev Tool" },
  { id: "site-vite", name: "Vite Dev Server", url: "http://localhost:5173", kind: "Preview" },
];

export const BUILTIN_AUTOMATIONS: readonly Automation[] = [
  {
    id: "auto-tests",
    name: "Run tests & summarize failures",
    description: "Executes the project's test suite and produces a structured markdown report.",
    prompt:
      "Run the project's test suite and typecheck. Summarize passing tests, any failures, and proposed fixes in a clear Markdown table.",
    mode: "coding",
  },
  {
    id: "auto-review",
    name: "Review current git diff",
    description: "Audits uncommitted changes for bugs, edge cases, and missing tests.",
    prompt:
      "Inspect `git status` and `git diff`. Review every changed file for bugs, regressions, or missing tests, and output an evidence summary.",
    mode: "coding",
  },
  {
    id: "auto-brief",
    name: "Draft weekly rollout brief",
    description: "Produces a clean stakeholder brief with a Monday/Wednesday/Friday table.",
    prompt:
      "Review recent repository progress and draft a concise first-week rollout brief with a Markdown table (Day | Action | What to look for) and rollback criteria.",
    mode: "cowork",
  },
  {
    id: "auto-docs",
    name: "Summarize project architecture",
    description: "Reads key entry points and produces a readable onboarding guide.",
    prompt:
      "Explore this repository and write a clear architectural summary covering modules, entry points, build commands, and key invariants.",
    mode: "cowork",
  },
];

type Fields = Record<string, unknown>;
const isRecord = (value: unknown): value is Fields => typeof value === "object" && value !== null && !Array.isArray(value);
const hasTexts = (value: Fields, names: readonly string[]) => names.every((n) => typeof value[n] === "string");

/** Keeps the members that pass, so one damaged entry never takes the whole list down. */
function validMembers<T>(list: readonly unknown[], parse: (member: unknown) => T | null): T[] {
  const kept: T[] = [];
  for (const member of list) {
    const value = parse(member);
    if (value !== null) kept.push(value);
  }
  return kept;
}

export function parseSite(value: unknown): Site | null {
  if (!isRecord(value) || !hasTexts(value, ["id", "name", "url", "kind"])) return null;
  const { id, name, url, kind } = value as unknown as Site;
  return { id, name, url, kind };
}

export function parseAutomation(value: unknown): Automation | null {
  if (!isRecord(value) || !hasTexts(value, ["id", "name", "description", "prompt"])) return null;
  if (value.mode !== "coding" && value.mode !== "cowork") return null;
  const { id, name, description, prompt, mode } = value as unknown as Automation;
  const automation: Automation = { id, name, description, prompt, mode };
  // A damaged last-run time is forgotten rather than costing the automation.
  if (typeof value.lastRunAt === "number" && Number.isFinite(value.lastRunAt)) automation.lastRunAt = value.lastRunAt;
  return automation;
}

const text = (value: unknown) => (typeof value === "string" ? value : null);

/** An old note keeps whatever text it has: one with only a body still holds the user's words. */
export function parseKnowledgeNote(value: unknown): KnowledgeNote | null {
  if (!isRecord(value)) return null;
  return { id: text(value.id) ?? "", title: text(value.title) ?? "", body: text(value.body) ?? "" };
}

export function readSites(storage?: KeyValueStore | null): Site[] {
  const stored = readStored<unknown[] | null>(STORAGE_KEYS.sites, null, storage);
  return Array.isArray(stored) ? validMembers(stored, parseSite) : [...BUILTIN_SITES];
}

export function readAutomations(storage?: KeyValueStore | null): Automation[] {
  const stored = readStored<unknown[] | null>(STORAGE_KEYS.automations, null, storage);
  return Array.isArray(stored) ? validMembers(stored, parseAutomation) : BUILTIN_AUTOMATIONS.map((a) => ({ ...a }));
}

export function readArchivedSessions(storage?: KeyValueStore | null): string[] {
  return validMembers(readStored<unknown[]>(STORAGE_KEYS.archivedSessions, [], storage), text);
}

export const SLASH_RECENT_LIMIT = 8;

export function readSlashRecent(storage?: KeyValueStore | null): string[] {
  return validMembers(readStored<unknown[]>(STORAGE_KEYS.slashRecent, [], storage), text).slice(0, SLASH_RECENT_LIMIT);
}

/** Moves an entry id to the front of the recent list, keeping at most the limit. */
export function rememberSlashEntry(recent: readonly string[], id: string): string[] {
  return [id, ...recent.filter((entry) => entry !== id)].slice(0, SLASH_RECENT_LIMIT);
}

export function readKnowledgeNotes(storage?: KeyValueStore | null): KnowledgeNote[] {
  return validMembers(readStored<unknown[]>(STORAGE_KEYS.knowledge, [], storage), parseKnowledgeNote);
}
