// Pure steps of the Sites and Automations pages: each builds a new list.
import type { Automation, Site, WorkMode } from "../../appearance";

const SCHEME = /^https?:\/\//i;
const LOWER_SCHEME = /^https?:\/\//;

export const DESCRIPTION_LIMIT = 120;

/** A new site in front of the list, or the list itself when the address is blank. */
export function addSite(sites: readonly Site[], name: string, address: string, now: number): Site[] {
  const typed = address.trim();
  if (typed === "") return [...sites];
  const url = SCHEME.test(typed) ? typed : `http://${typed}`;
  const shownName = name.trim() || typed.replace(LOWER_SCHEME, "");
  return [{ id: `site-${now}`, name: shownName, url, kind: "Custom" }, ...sites];
}

export const removeById = <T extends { id: string }>(list: readonly T[], id: string): T[] => list.filter((item) => item.id !== id);

/** A new automation in front of the list; null when the name or the instruction is blank. */
export function addAutomation(
  automations: readonly Automation[],
  draft: { name: string; prompt: string; mode: WorkMode },
  now: number,
): Automation[] | null {
  const name = draft.name.trim();
  const prompt = draft.prompt.trim();
  if (name === "" || prompt === "") return null;
  const created: Automation = {
    id: `auto-${now}`,
    name,
    description: Array.from(prompt).slice(0, DESCRIPTION_LIMIT).join(""),
    prompt,
    mode: draft.mode,
  };
  return [created, ...automations];
}

export const markRun = (automations: readonly Automation[], id: string, now: number): Automation[] =>
  automations.map((item) => (item.id === id ? { ...item, lastRunAt: now } : item));
