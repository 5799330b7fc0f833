import { useMemo } from "preact/hooks";
import type { SessionSummary } from "../../shell/bridge";
import { FolderIcon, FolderOpenIcon, PlusIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import { COWORK_STARTERS } from "../../shared/lists";
import { baseName } from "../../shared/paths";
import { activityCells, activityMonths, spacedMonths } from "./heatmap";

export interface WelcomeViewProps {
  workspaceMode: string;
  project: string | null;
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  onOpenFolder: () => void;
  onNewTask?: () => void;
  onPickRecent: (folder: string) => void;
  onUsePrompt?: (text: string) => void;
  /** The clock of the heat map; now by default. */
  now?: Date;
}

const LEVELS = ["activity-cell", "activity-cell level-1", "activity-cell level-2", "activity-cell level-3"];
const COLUMNS = 36;
// Cells of at most 10 px that shrink with a narrow column.
const CELL_TRACK = "repeat(36, minmax(0, 10px))";

function ActivityMap({ project, sessions, now }: { project: string; sessions: readonly SessionSummary[]; now: Date }) {
  const { t, language } = useI18n();
  const cells = activityCells(sessions.map((s) => s.modified_ms), now);
  const months = spacedMonths(activityMonths(cells, language));
  // One formatter for the 252 titles: a date's own toLocaleDateString builds one per call, which
  // took about 50 ms of every draw of the welcome screen in the window.
  const dates = useMemo(() => new Intl.DateTimeFormat(language), [language]);
  return (
    <div class="activity-card">
      <div class="activity-header">
        <span class="activity-title">{t("welcome.activityTitle")}</span>
        <span class="activity-meta">{baseName(project)}</span>
      </div>
      <div class="activity-months" style={{ display: "grid", gridTemplateColumns: CELL_TRACK, columnGap: "3px" }}>
        {months.map((m) => (
          <span key={m.column} style={{ gridColumn: `${m.column + 1} / span 3` }}>
            {m.label}
          </span>
        ))}
      </div>
      <div class="activity-grid" style={{ gridTemplateColumns: CELL_TRACK }} data-columns={COLUMNS}>
        {cells.map((cell, i) => (
          <span key={i} class={LEVELS[cell.level]} title={`${dates.format(cell.date)}: ${cell.count}`} />
        ))}
      </div>
    </div>
  );
}

export function WelcomeView(props: WelcomeViewProps) {
  const { t } = useI18n();
  const cowork = props.workspaceMode === "cowork";
  const { project } = props;
  const title = cowork ? t("cowork.title") : project ? t("chat.empty") : t("workspace.noProjectTitle");
  const subtitle = cowork ? t("cowork.subtitle") : project ? t("welcome.subtitle") : t("welcome.openRecent");
  const { onUsePrompt } = props;
  return (
    <div class="welcome">
      <div class="welcome-hero">
        <h1 class="welcome-title">{title}</h1>
        <p class="welcome-subtitle">{subtitle}</p>
      </div>
      {cowork && project && onUsePrompt && (
        <div class="cowork-starters">
          {COWORK_STARTERS.map((s) => (
            <button type="button" key={s.title} class="cowork-starter-card" onClick={() => onUsePrompt(s.prompt)}>
              <span class="cowork-starter-title">{s.title}</span>
              {s.subtitle}
            </button>
          ))}
        </div>
      )}
      {!project && (
        <div class="welcome-actions">
          <div class="welcome-actions-row">
            {props.onNewTask && (
              <button type="button" class="btn btn-primary welcome-open-btn" onClick={props.onNewTask}>
                <PlusIcon />
                {t("welcome.createWorkspace")}
              </button>
            )}
            <button type="button" class={props.onNewTask ? "btn welcome-open-btn" : "btn btn-primary welcome-open-btn"} onClick={props.onOpenFolder}>
              <FolderOpenIcon />
              {t("workspace.openFolder")}
            </button>
          </div>
          {props.recent.length > 0 && (
            <div class="welcome-recent-chips">
              {props.recent.slice(0, 4).map((folder) => (
                <button type="button" key={folder} class="welcome-chip" title={folder} onClick={() => props.onPickRecent(folder)}>
                  <FolderIcon size={13} />
                  {baseName(folder)}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      {project && <ActivityMap project={project} sessions={props.sessions} now={props.now ?? new Date()} />}
    </div>
  );
}
