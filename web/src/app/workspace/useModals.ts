// The settings page, the search and the new-task modal, and the window-wide
// keys: Ctrl or Cmd with K (search), "," (settings), "[" and "]" (Back, Forward).
import { useEffect, useRef, useState } from "preact/hooks";
import { anyLayerOpen } from "../../views/pages/useEscape";
import { isSettingsTab, type SettingsTab } from "../../views/settings/settings";

export type Modals = {
  settings: { open: boolean; tab: SettingsTab | null };
  searchOpen: boolean;
  newTaskOpen: boolean;
  /** Opens the settings on a tab; a name that is no tab opens the first one. */
  openSettings(tab?: string): void;
  closeSettings(): void;
  setSearchOpen(open: boolean): void;
  setNewTaskOpen(open: boolean): void;
};

/** `step` is the history's Back (-1) and Forward (1); the keys always reach the latest one. */
export function useModals(step: (direction: -1 | 1) => void): Modals {
  const [settings, setSettings] = useState<Modals["settings"]>({ open: false, tab: null });
  const [searchOpen, setSearchOpen] = useState(false);
  const [newTaskOpen, setNewTaskOpen] = useState(false);
  const stepRef = useRef(step);
  stepRef.current = step;
  const open = useRef({ settings: false, search: false });
  open.current = { settings: settings.open, search: searchOpen };

  useEffect(() => {
    // The keys act on the top layer only: a key toggles its own layer when that is on top
    // or nothing is open, and does nothing under another layer.
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const { settings: settingsOn, search: searchOn } = open.current;
      if (e.key === "k" || e.key === "K") {
        e.preventDefault();
        if (searchOn) setSearchOpen(false);
        else if (!settingsOn && !anyLayerOpen()) setSearchOpen(true);
      } else if (e.key === ",") {
        e.preventDefault();
        if (settingsOn) setSettings({ open: false, tab: null });
        else if (!searchOn && !anyLayerOpen()) setSettings({ open: true, tab: null });
      } else if (e.key === "[" || e.key === "]") {
        // The keys the shortcuts page shows for Back and Forward.
        e.preventDefault();
        if (!settingsOn && !searchOn && !anyLayerOpen()) stepRef.current(e.key === "[" ? -1 : 1);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return {
    settings,
    searchOpen,
    newTaskOpen,
    openSettings: (tab) => setSettings({ open: true, tab: isSettingsTab(tab) ? tab : null }),
    closeSettings: () => setSettings({ open: false, tab: null }),
    setSearchOpen,
    setNewTaskOpen,
  };
}
