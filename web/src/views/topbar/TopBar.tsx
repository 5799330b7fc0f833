import * as I from "../../appearance/icons";
import { dragRegion } from "../../shared/titlebar";
import { useI18n } from "../../i18n/I18nProvider";
import { baseName } from "../../shared/paths";
import { summarizeUsage, type UsageInfo } from "../../shared/usage";
import type { Section, WorkspaceMode } from "../sidebar/Sidebar";

export type TopBarProps = {
  sidebarOpen: boolean;
  project: string | null;
  section: Section;
  workspaceMode: WorkspaceMode;
  sessionTitle: string | null;
  planOn: boolean;
  usage: UsageInfo | null;
  inspectorOpen: boolean;
  inspectorTab: string;
  busy: boolean;
  onToggleSidebar: () => void;
  onNewChat: () => void;
  onPlan: () => void;
  onToggleInspector: (tab: string) => void;
  onSettings: () => void;
};

const SECTION_LABELS: Record<Exclude<Section, "chat">, string> = {
  projects: "sidebar.projects",
  discussion: "sidebar.discussion",
  memory: "sidebar.memory",
  sites: "sidebar.sites",
  automations: "sidebar.automations",
  extensions: "sidebar.extensions",
};

/** The title key or text of what the main column shows. */
export function topBarTitle(
  section: Section,
  sessionTitle: string | null,
  project: string | null,
): { text: string } | { key: string } | null {
  if (section !== "chat") return { key: SECTION_LABELS[section] };
  if (sessionTitle) return { text: sessionTitle };
  return project !== null ? { text: baseName(project) } : null;
}

export function TopBar(props: TopBarProps) {
  const { t } = useI18n();
  const titleRef = topBarTitle(props.section, props.sessionTitle, props.project);
  const title = titleRef === null ? "" : "key" in titleRef ? t(titleRef.key) : titleRef.text;
  const inChat = props.section === "chat";
  const summary = summarizeUsage(props.usage);
  const usageText =
    props.usage === null
      ? t("topbar.usageUnknown")
      : [
          summary.leftPct === null ? t("usage.freeTier") : t("topbar.limitLeft", { pct: summary.leftPct }),
          summary.plan ? `· ${summary.plan}` : "",
        ]
          .filter(Boolean)
          .join(" ");
  return (
    <header class="topbar drag-region" {...dragRegion}>
      <div class="topbar-left">
        {!props.sidebarOpen && (
          <button type="button" class="icon-btn" aria-label={t("sidebar.toggle")} title={t("sidebar.toggle")} onClick={props.onToggleSidebar}>
            <I.SidebarIcon />
          </button>
        )}
        <div class="topbar-title-group">
          {title !== "" && (
            <span class="topbar-title" title={title}>
              {title}
            </span>
          )}
          {inChat && props.project !== null && props.sessionTitle && (
            <button type="button" class="btn btn-quiet" title={t("sidebar.newTask")} onClick={props.onNewChat}>
              <I.NewTaskIcon size={13} />
              <span class="truncate">{t("sidebar.newTask")}</span>
            </button>
          )}
          {inChat && props.workspaceMode === "cowork" && <span class="mode-pill">{t("sidebar.cowork")}</span>}
        </div>
      </div>
      <div class="topbar-right">
        {props.project !== null && props.planOn && (
          <button type="button" class="plan-chip" title={t("topbar.planOn")} disabled={props.busy} onClick={props.onPlan}>
            <I.CompassIcon size={13} />
            <span class="truncate">{t("topbar.planOn")}</span>
          </button>
        )}
        <button
          type="button"
          class={props.usage !== null && summary.warn ? "badge badge-warn" : "badge badge-plan"}
          title={t("topbar.settings")}
          onClick={props.onSettings}
        >
          {props.usage !== null && summary.warn ? <I.WarningIcon size={13} /> : <I.GaugeIcon size={13} />}
          <span class="truncate">{usageText}</span>
        </button>
        <div class="topbar-panel-icons">
          <button
            type="button"
            class={props.inspectorOpen ? "icon-btn active-accent" : "icon-btn"}
            aria-label={t("inspector.artifact")}
            title={t("inspector.artifact")}
            onClick={() => props.onToggleInspector(props.inspectorTab)}
          >
            <I.PanelRightIcon />
          </button>
        </div>
      </div>
    </header>
  );
}
