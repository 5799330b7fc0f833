// The side panel beside the active conversation: review, artifacts, activity and the in-app browser.
import { useMemo, useState } from "preact/hooks";
import type { ChatItem } from "../../chat/types";
import * as I from "../../appearance/icons";
import { useI18n } from "../../i18n";
import { BrowserPanel } from "./BrowserPanel";
import type { BrowserHistory } from "./history";
import { collectActivity, collectArtifacts } from "./inspect";
import { reviewFiles, scopedChanges } from "./review";
import { initialReviewState, type ReviewState } from "./review_state";
import { ReviewTab } from "./ReviewTab";
import { ActivityTab, ArtifactTab } from "./ToolTabs";

export type InspectorTab = "source" | "artifact" | "activity" | "browser";

export type InspectorProps = {
  tab: InspectorTab;
  items: readonly ChatItem[];
  /** The last component of the project folder, "project" when there is none. */
  projectName: string;
  selectedToolId: string | null;
  expanded: boolean;
  onToggleExpanded: () => void;
  onTab: (tab: InspectorTab) => void;
  onSelectTool: (toolId: string) => void;
  /** Sends the prompt that asks the agent to commit. */
  onCommit: (prompt: string) => void;
  onClose: () => void;
  /** Opens a project file in the browser tab, as a file whatever its name looks like. */
  onOpenPage: (path: string) => void;
  browserHistory: BrowserHistory;
  browserBusy: boolean;
  browserError: string | null;
  onBrowserNavigate: (address: string) => void;
  onBrowserBack: () => void;
  onBrowserForward: () => void;
  onBrowserOpenSystem: (url: string) => void;
  pageOrigin?: string;
};

const TABS: readonly [InspectorTab, string][] = [
  ["source", "review.title"],
  ["artifact", "inspector.artifact"],
  ["activity", "inspector.activity"],
  ["browser", "inspector.browser"],
];

export function Inspector(props: InspectorProps) {
  const { t } = useI18n();
  const [review, setReview] = useState<ReviewState>(initialReviewState);
  const { items } = props;

  const scoped = useMemo(() => scopedChanges(review.scope, items), [review.scope, items]);
  const files = useMemo(() => (props.tab === "source" ? reviewFiles(items, scoped) : []), [props.tab, items, scoped]);
  const artifacts = useMemo(() => (props.tab === "artifact" ? collectArtifacts(items) : []), [props.tab, items]);
  const activity = useMemo(() => (props.tab === "activity" ? collectActivity(items) : []), [props.tab, items]);

  return (
    <section class="inspector" aria-label={t(TABS.find(([tab]) => tab === props.tab)?.[1] ?? "review.title")}>
      <div class="inspector-head">
        <div class="inspector-tabs" role="tablist">
          {TABS.map(([tab, key]) => (
            <button
              type="button"
              key={tab}
              role="tab"
              aria-selected={props.tab === tab}
              class={props.tab === tab ? "inspector-tab active" : "inspector-tab"}
              onClick={() => props.onTab(tab)}
            >
              {tab === "browser" && <I.GlobeIcon size={14} />}
              {t(key)}
            </button>
          ))}
        </div>
        <div class="inspector-head-actions">
          <button
            type="button"
            class={props.expanded ? "icon-btn active" : "icon-btn"}
            aria-label={t("review.expandPanel")}
            title={t("review.expandPanel")}
            aria-pressed={props.expanded}
            onClick={props.onToggleExpanded}
          >
            <I.ExpandIcon />
          </button>
          <button type="button" class="icon-btn" aria-label={t("settings.close")} title={t("settings.close")} onClick={props.onClose}>
            <I.CloseIcon />
          </button>
        </div>
      </div>
      {props.tab === "source" && (
        <ReviewTab
          state={review}
          onState={setReview}
          files={files}
          added={scoped.added}
          removed={scoped.removed}
          projectName={props.projectName}
          selectedToolId={props.selectedToolId}
          onSelectTool={props.onSelectTool}
          onCommit={props.onCommit}
        />
      )}
      {props.tab === "artifact" && (
        <div class="inspector-body">
          <ArtifactTab artifacts={artifacts} onOpenPage={props.onOpenPage} />
        </div>
      )}
      {props.tab === "activity" && (
        <div class="inspector-body">
          <ActivityTab entries={activity} />
        </div>
      )}
      {props.tab === "browser" && (
        <BrowserPanel
          history={props.browserHistory}
          busy={props.browserBusy}
          error={props.browserError}
          onNavigate={props.onBrowserNavigate}
          onBack={props.onBrowserBack}
          onForward={props.onBrowserForward}
          onOpenSystem={props.onBrowserOpenSystem}
          onClose={props.onClose}
          pageOrigin={props.pageOrigin}
        />
      )}
    </section>
  );
}
