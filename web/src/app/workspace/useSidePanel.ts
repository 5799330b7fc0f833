// The side panel (open, expanded, tab, selected tool) and the in-app browser's
// history, with the steps that preview project pages again on the way back.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import type { RuntimeStore } from "../../runtime";
import * as bridge from "../../shell/bridge";
import { errorText } from "../../shell/error_text";
import {
  classifyAddress,
  emptyBrowserHistory,
  pushBrowserEntry,
  refreshBrowserEntry,
  refusalKey,
  stepBrowserHistory,
  stepTarget,
  type BrowserHistory,
  type InspectorTab,
} from "../../views/sidepanel";

export type Panel = { open: boolean; expanded: boolean; tab: InspectorTab; toolId: string | null };
export type Browser = { history: BrowserHistory; busy: boolean; error: string | null };

type Translate = (key: string, values?: Record<string, unknown>) => string;

export type SidePanel = {
  panel: Panel;
  browser: Browser;
  /** The message list's inspect: that tab, that tool (or none), panel open. */
  inspect(tab: InspectorTab, toolId: string | null): void;
  /** The changes pill: the tool when given, the "source" tab, panel open. */
  openChanges(toolId?: string): void;
  /** The top bar: closes the panel when it is open on that tab, else opens it there. */
  toggle(tab: InspectorTab): void;
  selectTab(tab: InspectorTab): void;
  selectTool(id: string | null): void;
  toggleExpanded(): void;
  close(): void;
  openPage(path: string): Promise<void>;
  navigate(address: string): void;
  browserStep(direction: -1 | 1): Promise<void>;
};

/** `dialogCount` is the active chat's: whenever it becomes non-zero the panel leaves its expanded state. */
export function useSidePanel(store: RuntimeStore, dialogCount: number, t: Translate): SidePanel {
  const [panel, setPanel] = useState<Panel>({ open: false, expanded: false, tab: "source", toolId: null });
  const [browser, setBrowserValue] = useState<Browser>({ history: emptyBrowserHistory, busy: false, error: null });
  // Changed at once, so a second click before the next draw steps from where the first left.
  const browserRef = useRef(browser);
  const setBrowser = (change: (b: Browser) => Browser) => {
    browserRef.current = change(browserRef.current);
    setBrowserValue(browserRef.current);
  };

  useEffect(() => {
    if (dialogCount > 0) setPanel((p) => (p.expanded ? { ...p, expanded: false } : p));
  }, [dialogCount]);

  const openBrowserTab = () => setPanel((p) => ({ ...p, open: true, tab: "browser" }));
  const failed = (failure: unknown) => t("browser.fileFailed", { message: errorText(failure) });
  const openPage = async (path: string) => {
    openBrowserTab();
    setBrowser((b) => ({ ...b, busy: true, error: null }));
    try {
      const link = await bridge.previewFile(path, store.latest.project);
      setBrowser((b) => ({ ...b, busy: false, history: pushBrowserEntry(b.history, { url: link.url, label: path, file: link.path }) }));
    } catch (failure) {
      setBrowser((b) => ({ ...b, busy: false, error: failed(failure) }));
    }
  };
  const navigateNow = (address: string) => {
    const kind = classifyAddress(address, window.location.origin);
    if (kind.kind === "file") return void openPage(kind.path);
    openBrowserTab();
    if (kind.kind === "url") {
      setBrowser((b) => ({ ...b, error: null, history: pushBrowserEntry(b.history, { url: kind.url, label: address.trim() }) }));
      return;
    }
    setBrowser((b) => ({ ...b, error: t(refusalKey(kind.reason)) }));
  };
  // The same function on every draw, so that the views it is handed to (every Markdown text of
  // the conversation) are not drawn again for it.
  const navigateLatest = useRef(navigateNow);
  navigateLatest.current = navigateNow;
  const navigate = useCallback((address: string) => navigateLatest.current(address), []);
  const browserStep = async (direction: -1 | 1) => {
    const target = stepTarget(browserRef.current.history, direction);
    setBrowser((b) => ({ ...b, error: null }));
    if (target === null) return;
    setBrowser((b) => ({ ...b, history: stepBrowserHistory(b.history, direction) }));
    if (target.file === undefined) return;
    // A project page is served again (the port may have changed); the answer updates the entry it was asked for.
    try {
      const link = await bridge.previewFile(target.file, store.latest.project);
      setBrowser((b) => ({ ...b, history: refreshBrowserEntry(b.history, target, link.url) }));
    } catch (failure) {
      setBrowser((b) => ({ ...b, error: failed(failure) }));
    }
  };

  return {
    panel,
    browser,
    inspect: (tab, toolId) => setPanel((p) => ({ ...p, open: true, tab, toolId })),
    openChanges: (toolId) => setPanel((p) => ({ ...p, open: true, tab: "source", toolId: toolId ?? p.toolId })),
    toggle: (tab) => setPanel((p) => (p.open && p.tab === tab ? { ...p, open: false } : { ...p, open: true, tab })),
    selectTab: (tab) => setPanel((p) => ({ ...p, tab })),
    selectTool: (id) => setPanel((p) => ({ ...p, toolId: id })),
    toggleExpanded: () => setPanel((p) => ({ ...p, expanded: !p.expanded })),
    close: () => setPanel((p) => ({ ...p, open: false })),
    openPage,
    navigate,
    browserStep,
  };
}
