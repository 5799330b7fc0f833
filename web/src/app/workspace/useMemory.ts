// The agent's memory as the memory page and the settings show it: the last
// answer, whether "list" failed, and the one-time import of old local notes.
import { useEffect, useRef, useState } from "preact/hooks";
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
 * the old notes once at mount. Requests go to the latest project. The kept
 * state always belongs to the open project: an answer for a project the user
 * has left, or for a request older than the one shown, is only handed back to
 * its caller, and a new project starts without a state until its own answer.
 */
export function useMemory(latest: () => LatestValues, project: string | null, section: string): Memory {
  const [state, setState] = useState<MemoryState | null>(null);
  const [failed, setFailed] = useState(false);
  const [migrated, setMigrated] = useState(0);
  const asked = useRef(0);
  const shown = useRef(0);
  const call = async (verb: string, payload: Record<string, unknown>): Promise<MemoryResult> => {
    const request = ++asked.current;
    const folder = latest().project;
    const result = await requestMemory(verb, payload, folder);
    if (folder !== latest().project || request < shown.current) return result;
    if (result.ok) {
      shown.current = request;
      setState(result.state);
      setFailed(false);
    } else if (verb === "list") setFailed(true);
    return result;
  };
  // Another project: what was kept describes the old one, whose root the page must not send.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setState(null);
    setFailed(false);
  }, [project]);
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
