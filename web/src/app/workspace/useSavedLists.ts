// The sites and automations of the module pages, read from storage once and
// stored again whenever a page saves them.
import { useState } from "preact/hooks";
import { readAutomations, readSites, type Automation, type Site } from "../../appearance/lists";
import { STORAGE_KEYS, writeStored } from "../../appearance/storage";

export type SavedLists = {
  sites: readonly Site[];
  automations: readonly Automation[];
  saveSites(list: readonly Site[]): void;
  saveAutomations(list: readonly Automation[]): void;
};

export function useSavedLists(): SavedLists {
  const [sites, setSites] = useState<readonly Site[]>(() => readSites());
  const [automations, setAutomations] = useState<readonly Automation[]>(() => readAutomations());
  return {
    sites,
    automations,
    saveSites: (list) => {
      setSites(list);
      writeStored(STORAGE_KEYS.sites, list);
    },
    saveAutomations: (list) => {
      setAutomations(list);
      writeStored(STORAGE_KEYS.automations, list);
    },
  };
}
