// The shell's one road to the agent's memory: the `memory` command, its
// answer read into a result, and the one-time move of old local notes.
import { readKnowledgeNotes, removeStored, STORAGE_KEYS } from "../../appearance";
import { memoryRequest } from "../../shell/bridge";

export type MemoryResult = { ok: true; state: Record<string, unknown>; added?: number } | { ok: false; error: string };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function readMemoryAnswer(value: unknown): MemoryResult {
  if (!isObject(value)) return { ok: false, error: "unavailable" };
  if (value.ok !== true) return { ok: false, error: typeof value.error === "string" ? value.error : "unavailable" };
  if (!isObject(value.state) || !isObject(value.state.global)) return { ok: false, error: "unavailable" };
  return typeof value.added === "number" ? { ok: true, state: value.state, added: value.added } : { ok: true, state: value.state };
}

export async function requestMemory(verb: string, payload: Record<string, unknown>, project: string | null): Promise<MemoryResult> {
  try {
    const sent = project === null ? payload : { cwd: project, ...payload };
    return readMemoryAnswer(await memoryRequest(verb, sent));
  } catch {
    return { ok: false, error: "unavailable" };
  }
}

const BUILTIN_NOTE_IDS = new Set(["note-arch", "note-review"]);

/** The old local notes as texts for "import"; the two old built-in examples are left out. */
export function legacyNoteTexts(): string[] {
  return readKnowledgeNotes()
    .filter((note) => !BUILTIN_NOTE_IDS.has(note.id))
    .map((note) => [note.title.trim(), note.body.trim()].filter((part) => part !== "").join(": "))
    .filter((text) => text !== "");
}

export const forgetLegacyNotes = () => removeStored(STORAGE_KEYS.knowledge);
