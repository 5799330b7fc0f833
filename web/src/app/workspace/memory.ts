// The shell's one road to the agent's memory (the `memory` command), and the
// one-time move of the old local notes into it.
import { readKnowledgeNotes, removeStored, STORAGE_KEYS } from "../../appearance";
import { memoryRequest } from "../../shell/bridge";
import { parseMemoryAnswer, type MemoryResult } from "../../views/memory/state";

/** Sends a memory request for the open project; any failure reads as "unavailable". */
export async function requestMemory(verb: string, payload: Record<string, unknown>, project: string | null): Promise<MemoryResult> {
  try {
    const sent = project === null ? payload : { cwd: project, ...payload };
    return parseMemoryAnswer(await memoryRequest(verb, sent));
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
