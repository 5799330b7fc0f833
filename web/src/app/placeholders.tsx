// Stand-in for the side panel until it is built: it takes the props the
// workspace hands the real one, so the real view drops in by name.
import { CloseIcon } from "../appearance/icons";
import type { ChatItem } from "../chat/types";
import { useI18n } from "../i18n/I18nProvider";
import type { BrowserHistory } from "./workspace/browser";

export type SidePanelProps = {
  tab: string;
  items: readonly ChatItem[];
  projectName: string;
  selectedToolId: string | null;
  expanded: boolean;
  browser: BrowserHistory;
  browserBusy: boolean;
  browserError: string | null;
  onTab: (tab: string) => void;
  onSelectTool: (id: string | null) => void;
  onToggleExpanded: () => void;
  onClose: () => void;
  onCommitOrPush: () => void;
  onNavigate: (address: string) => void;
  onBack: () => void;
  onForward: () => void;
  onOpenExternal: (url: string) => void;
};

export function SidePanelPlaceholder(props: SidePanelProps) {
  const { t } = useI18n();
  const entry = props.browser.entries[props.browser.index];
  return (
    <aside class="inspector" data-placeholder="SidePanel">
      <div class="inspector-head">
        <span class="inspector-tab">{props.tab}</span>
        <button type="button" class="icon-btn" aria-label={t("settings.close")} onClick={props.onClose}>
          <CloseIcon />
        </button>
      </div>
      <div class="inspector-body">
        {props.browserError && <div class="note note-error">{props.browserError}</div>}
        {props.tab === "browser" && entry && <iframe class="browser-frame" src={entry.url} sandbox="allow-scripts allow-forms" />}
      </div>
    </aside>
  );
}
