// The section of the main area and the Back and Forward history through
// sections and sessions.
import { useRef, useState } from "preact/hooks";
import { activeRuntime, type RuntimeStore } from "../../runtime";
import type { Section } from "../../views/sidebar/Sidebar";
import { canGoBack, canGoForward, dropSessionEntries, INITIAL_NAV, pushNav, stepNav, type NavEntry, type NavHistory } from "./navigation";

export type Navigation = {
  section: Section;
  canBack: boolean;
  canForward: boolean;
  /** Shows a section without touching the history. */
  show(section: Section): void;
  push(entry: NavEntry): void;
  /** Shows a section and records it, with the active conversation's session for "chat". */
  openSection(section: Section): void;
  /** Drops the entries of a deleted session. */
  forgetSession(path: string): void;
  /** One step back (-1) or forward (1); a step onto another session reopens it through `openSession`. */
  step(direction: -1 | 1, openSession: (path: string) => void): void;
};

export function useNavigation(store: RuntimeStore): Navigation {
  const [section, setSection] = useState<Section>("chat");
  const [nav, setNavValue] = useState<NavHistory>(INITIAL_NAV);
  // Steps read the history as the last step left it, never the one they were drawn with.
  const navRef = useRef(nav);
  navRef.current = nav;
  const setNav = (next: NavHistory) => {
    navRef.current = next;
    setNavValue(next);
  };
  const push = (entry: NavEntry) => setNav(pushNav(navRef.current, entry));
  return {
    section,
    canBack: canGoBack(nav),
    canForward: canGoForward(nav),
    show: setSection,
    push,
    forgetSession: (path) => setNav(dropSessionEntries(navRef.current, path)),
    openSection: (next) => {
      setSection(next);
      const path = activeRuntime(store)?.sessionFile;
      push(next === "chat" && path !== undefined ? { section: next, sessionPath: path } : { section: next });
    },
    step: (direction, openSession) => {
      const moved = stepNav(navRef.current, direction);
      if (moved === null) return;
      setNav(moved.history);
      setSection(moved.entry.section);
      const path = moved.entry.sessionPath;
      if (moved.entry.section === "chat" && path !== undefined && path !== activeRuntime(store)?.sessionFile) openSession(path);
    },
  };
}
