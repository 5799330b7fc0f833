import { useRef, useState } from "preact/hooks";
import type { SessionSummary } from "../../shell/bridge";
import { ChevronRightIcon, CompassIcon, FileIcon, HistoryIcon, MemoryIcon, PluginIcon, SitesIcon, SkillIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import { BUILTIN_EXTENSIONS, BUILTIN_TOOLS } from "../../shared/lists";
import { useKeepInWindow } from "../../shared/placement";
import type { AgentCommand, SlashEntry } from "./slash";

export type Flyout = "files" | "tasks" | "plugins" | "skills";

const FILE_LIMIT = 20;
const TASK_LIMIT = 15;

export interface PlusMenuProps {
  planOn: boolean;
  projectFiles: readonly string[];
  sessions: readonly SessionSummary[];
  commands: readonly AgentCommand[];
  slashEntries: readonly SlashEntry[];
  onTogglePlan: () => void;
  onOpenSection: (section: string) => void;
  onOpenSession: (summary: SessionSummary) => void;
  onAttachPath: (path: string) => void;
  onPickSkill: (name: string) => void;
}

type Row = { key: string; name: string; description?: string; onClick: () => void };

const has = (text: string | undefined, search: string) => (text ?? "").toLowerCase().includes(search);

export function PlusMenu(props: PlusMenuProps) {
  const { t } = useI18n();
  const [flyout, setFlyout] = useState<Flyout | null>(null);
  const [search, setSearch] = useState("");
  const box = useRef<HTMLDivElement>(null);
  useKeepInWindow(box, flyout);
  const open = (which: Flyout) => {
    if (which !== flyout) setSearch("");
    setFlyout(which);
  };
  const q = search.trim().toLowerCase();

  let rows: Row[] = [];
  let empty = "";
  let placeholder = "";
  let footer: { label: string; onClick: () => void } | null = null;
  const extensions = () => props.onOpenSection("extensions");
  if (flyout === "files") {
    placeholder = t("plus.searchFiles");
    empty = t("search.empty");
    rows = props.projectFiles
      .filter((path) => has(path, q))
      .slice(0, FILE_LIMIT)
      .map((path) => ({ key: path, name: path, onClick: () => props.onAttachPath(path) }));
  } else if (flyout === "tasks") {
    placeholder = t("plus.searchTasks");
    empty = t("workspace.noSessions");
    rows = props.sessions
      .filter((s) => has(s.title, q))
      .slice(0, TASK_LIMIT)
      .map((s) => ({ key: s.path, name: s.title || t("sessions.untitled"), onClick: () => props.onOpenSession(s) }));
  } else if (flyout === "plugins") {
    placeholder = t("plus.searchPlugins");
    footer = { label: t("plus.managePlugins"), onClick: extensions };
    rows = [...BUILTIN_EXTENSIONS, ...BUILTIN_TOOLS]
      .filter((p) => has(p.name, q) || has(p.description, q))
      .map((p) => ({ key: p.name, name: p.name, description: p.description, onClick: extensions }));
  } else if (flyout === "skills") {
    placeholder = t("plus.searchSkills");
    footer = { label: t("plus.manageSkills"), onClick: extensions };
    const skills =
      props.commands.length > 0
        ? props.commands.map((c) => ({ name: c.name, description: c.description ?? "" }))
        : props.slashEntries.map((e) => ({ name: e.label.replace(/^\//, ""), description: e.description }));
    rows = skills
      .filter((s) => has(s.name, q) || has(s.description, q))
      .map((s, i) => ({ key: `${i}-${s.name}`, name: s.name, description: s.description, onClick: () => props.onPickSkill(s.name) }));
  }

  const item = (which: Flyout, label: string, icon: preact.ComponentChildren) => {
    const active = flyout === which;
    return (
      <button
        type="button"
        class={active ? "plus-menu-item active" : "plus-menu-item"}
        aria-expanded={active}
        onMouseEnter={() => open(which)}
        onClick={() => open(which)}
      >
        {icon}
        {label}
        <span class="plus-menu-arrow"><ChevronRightIcon size={12} /></span>
      </button>
    );
  };

  return (
    <div ref={box} class="plus-menu-container">
      <div class="plus-menu-card" role="menu">
        <button type="button" class={props.planOn ? "plus-menu-item active" : "plus-menu-item"} role="menuitem" onClick={props.onTogglePlan}>
          <CompassIcon size={14} />
          {t("plus.plan")}
          <span class="plus-menu-hint">Shift+Tab</span>
        </button>
        <button type="button" class="plus-menu-item" role="menuitem" onClick={() => props.onOpenSection("sites")}>
          <SitesIcon size={14} />
          {t("plus.sites")}
        </button>
        <button type="button" class="plus-menu-item" role="menuitem" onClick={() => props.onOpenSection("memory")}>
          <MemoryIcon size={14} />
          {t("plus.memory")}
        </button>
        {item("files", t("plus.workspaceFiles"), <FileIcon size={14} />)}
        {item("tasks", t("plus.taskHistory"), <HistoryIcon size={14} />)}
        {item("plugins", t("plus.plugin"), <PluginIcon size={14} />)}
        {item("skills", t("plus.skill"), <SkillIcon size={14} />)}
      </div>
      {flyout !== null && (
        <div class="plus-flyout-card">
          <input class="field plus-flyout-search" value={search} placeholder={placeholder} aria-label={placeholder} onInput={(e) => setSearch(e.currentTarget.value)} />
          <div class="plus-flyout-list">
            {rows.length === 0 && empty !== "" && <div class="slash-empty">{empty}</div>}
            {rows.map((row) => (
              <button type="button" key={row.key} class="plus-flyout-item" title={row.name} onClick={row.onClick}>
                <span class="plus-flyout-name">{row.name}</span>
                {row.description && <span class="plus-flyout-desc">{row.description}</span>}
              </button>
            ))}
          </div>
          {footer !== null && (
            <div class="plus-flyout-footer">
              <button type="button" class="plus-flyout-foot-btn" onClick={footer.onClick}>
                {footer.label}
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
