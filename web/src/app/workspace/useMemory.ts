// The agent's memory as the memory page and the settings show it: the last
// answer, whether "list" failed, and the one-time import of old local notes.
import { useEffect, useState } from "preact/hooks";
import type { LatestValues } from "../../runtime";
import type { MemoryResult, MemoryState } from "../../views/memory/state";
import { forgetLegacyNotes, legacyNoteTexts, requestMemory } from "./memory";

export type Memory = {
  state: MemoryState | null;
  failed: boolean;
  /** How many old notes the import added. */
  migrated: number;
  call(verb: string, payload: Record<string, unknown>): Promise<MemoryResult>;
};

/**
 * Lists at mount and whenever the project or the section changes; imports
 * the old notes once at mount. Requests go to the latest project.
 */
export function useMemory(latest: () => LatestValues, project: string | null, section: string): Memory {
  const [state, setState] = useState<MemoryState | null>(null);
  const [failed, setFailed] = useState(false);
  const [migrated, setMigrated] = useState(0);
  const call = async (verb: string, payload: Record<string, unknown>): Promise<MemoryResult> => {
    const result = await requestMemory(verb, payload, latest().project);
    if (result.ok) {
      setState(result.state);
      setFailed(false);
    } else if (verb === "list") setFailed(true);
    return result;
  };
  useEffect(() => {
    const notes = legacyNoteTexts();
    if (notes.length === 0) return;
    void call("import", { notes }).then((result) => {
      if (!result.ok) return;
      forgetLegacyNotes();
      setMigrated(result.added ?? 0);
    });
  }, []);
  useEffect(() => void call("list", {}), [project, section]);
  return { state, failed, migrated, call };
}
