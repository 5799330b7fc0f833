import { BranchIcon, FolderIcon, FolderOpenIcon, ProjectsIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { baseName, formatRelativeTime } from "../../shared";
import type { SessionSummary } from "../../shell/bridge";
import { ModuleHead, ModulePage } from "./ModuleHead";

export type ProjectsPageProps = {
  project: string | null;
  git: string | null;
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  busy: boolean;
  onOpenFolder: () => void;
  onSelectProject: (folder: string) => void;
  onOpenSession: (session: SessionSummary) => void;
};

const SESSIONS_PER_CARD = 3;

export function ProjectsPage(props: ProjectsPageProps) {
  const { t, language } = useI18n();
  const folders = props.project === null ? [...props.recent] : [props.project, ...props.recent.filter((f) => f !== props.project)];
  const now = Date.now();
  return (
    <ModulePage>
      <ModuleHead icon={ProjectsIcon} label={t("sidebar.projects")} beta={t("sidebar.beta")} description={t("modules.projectsDesc")}>
        <button type="button" class="btn" onClick={props.onOpenFolder}>
          <FolderOpenIcon />
          {t("workspace.openFolder")}
        </button>
      </ModuleHead>
      <div class="module-grid">
        {folders.length === 0 && (
          <div class="module-empty-card">
            <p>{t("workspace.noProjectBody")}</p>
            <button type="button" class="btn btn-primary" onClick={props.onOpenFolder}>
              {t("workspace.openFolder")}
            </button>
          </div>
        )}
        {folders.map((folder) => {
          const open = folder === props.project;
          return (
            <div class="module-card" key={folder} data-folder={folder}>
              <div class="module-card-top">
                {open ? <span style={{ color: "var(--accent)", display: "inline-flex" }}>
                    <FolderOpenIcon />
                  </span> : <FolderIcon />}
                <span class="module-card-title">{baseName(folder)}</span>
                {open && props.git !== null && (
                  <span class="module-pill">
                    <BranchIcon size={12} />
                    {props.git}
                  </span>
                )}
              </div>
              <div class="module-path">{folder}</div>
              {open && props.sessions.length > 0 && (
                <ul class="module-sublist">
                  {props.sessions.slice(0, SESSIONS_PER_CARD).map((session) => (
                    <li key={session.path} class="module-subitem" role="button" tabIndex={0} onClick={() => props.onOpenSession(session)}>
                      <span class="truncate">{session.title || t("sessions.untitled")}</span>
                      <span class="fine">{formatRelativeTime(session.modified_ms, now, language)}</span>
                    </li>
                  ))}
                </ul>
              )}
              <div class="module-card-foot">
                <button
                  type="button"
                  class={open ? "btn module-card-btn" : "btn btn-primary module-card-btn"}
                  disabled={props.busy}
                  onClick={() => props.onSelectProject(folder)}
                >
                  {t("modules.openProject")}
                </button>
              </div>
            </div>
          );
        })}
      </div>
    </ModulePage>
  );
}
