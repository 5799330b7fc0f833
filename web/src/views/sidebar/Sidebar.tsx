import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import * as I from "../../appearance/icons";
import { dragRegion } from "../../shared/titlebar";
import { useI18n } from "../../i18n/I18nProvider";
import type { SessionSummary } from "../../shell/bridge";
import { baseName } from "../../shared/paths";
import { SHORTCUT_KEYS, shortcutText } from "../../shared/shortcuts";
import { formatRelativeTime } from "../../shared/time";
import type { UsageInfo } from "../../shared/usage";
import { SessionContextMenu } from "./SessionContextMenu";
import { sessionAncestors, sidebarLists, type SessionRow } from "./tree";
import { UsageButton } from "./UsagePopover";

export type Section = "chat" | "memory" | "projects" | "discussion" | "sites" | "automations" | "extensions";
export type WorkspaceMode = "coding" | "cowork";

export type SidebarProps = {
  project: string | null;
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  activeSession: string | null;
  usage: UsageInfo | null;
  runningSessions: ReadonlySet<string>;
  waitingSessions: ReadonlySet<string>;
  workspaceMode: WorkspaceMode;
  section: Section;
  canBack: boolean;
  canForward: boolean;
  archived: ReadonlySet<string>;
  onToggleSidebar: () => void;
  onBack: () => void;
  onForward: () => void;
  onWorkspaceMode: (mode: WorkspaceMode) => void;
  onSection: (section: Section) => void;
  onOpenSearch: () => void;
  onOpenFolder: () => void;
  onNewTask: () => void;
  onPickRecent: (folder: string) => void;
  onNewChat: () => void;
  onNewSessionIn: (folder: string) => void;
  onOpenSession: (session: SessionSummary) => void;
  onRenameSession: (session: SessionSummary, name: string) => void;
  onForkSession: (session: SessionSummary) => void;
  onArchiveSession: (session: SessionSummary, archive: boolean) => void;
  onDeleteSession: (session: SessionSummary) => void;
  onSettings: () => void;
};

export const RENAME_MAX_LENGTH = 200;

/** The recent folders, with the open project in front when it is not among them. */
export function folderList(project: string | null, recent: readonly string[]): string[] {
  return project !== null && !recent.includes(project) ? [project, ...recent] : [...recent];
}

type MenuTarget = { session: SessionSummary; x: number; y: number };
type RenameEdit = { path: string; text: string };

const MODULES: readonly [Section, string, (p: I.IconProps) => preact.JSX.Element][] = [
  ["memory", "sidebar.memory", I.MemoryIcon],
  ["sites", "sidebar.sites", I.SitesIcon],
  ["automations", "sidebar.automations", I.AutomationsIcon],
  ["extensions", "sidebar.extensions", I.ExtensionsIcon],
];

export function Sidebar(props: SidebarProps) {
  const { t, language } = useI18n();
  const { project, section, sessions, activeSession } = props;
  const [expanded, setExpanded] = useState(true);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [archivedOpen, setArchivedOpen] = useState(false);
  const [menu, setMenu] = useState<MenuTarget | null>(null);
  const [rename, setRename] = useState<RenameEdit | null>(null);
  const committed = useRef(false);
  const cache = useRef(new Map<string, SessionRow[]>());
  const now = Date.now();

  useEffect(() => setExpanded(true), [project]);

  useEffect(() => {
    const ancestors = sessionAncestors(sessions, activeSession);
    setCollapsed((current) => {
      if (!ancestors.some((path) => current.has(path))) return current;
      const next = new Set(current);
      for (const path of ancestors) next.delete(path);
      return next;
    });
  }, [activeSession, sessions.length]);

  const lists = useMemo(() => sidebarLists(sessions, props.archived, collapsed), [sessions, props.archived, collapsed]);
  if (project !== null) cache.current.set(project, lists.folderRows);

  const toggleBranches = (path: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  const commitRename = (session: SessionSummary, text: string) => {
    if (committed.current) return;
    committed.current = true;
    setRename(null);
    const name = text.trim();
    const listed = sessions.some((s) => s.path === session.path);
    if (listed && name !== "" && name !== session.title) props.onRenameSession(session, name);
  };

  const sessionRow = (row: SessionRow, options: { flat?: boolean; grip: boolean; hidden?: boolean }) => {
    const { session } = row;
    const title = session.title === "" ? t("sessions.untitled") : session.title;
    const isActive = section === "chat" && session.path === activeSession;
    const waiting = props.waitingSessions.has(session.path);
    const running = !waiting && props.runningSessions.has(session.path);
    const editing = rename?.path === session.path;
    const classes = ["session-item", isActive ? "current" : "", row.depth > 0 ? `level-${Math.min(row.depth, 3)} is-branch` : ""];
    const focusable = options.hidden ? -1 : 0;
    const open = () => {
      if (editing) return;
      props.onSection("chat");
      props.onOpenSession(session);
    };
    return (
      <div class="session" key={session.path}>
        <div
          class={classes.filter(Boolean).join(" ")}
          title={`${title} · ${formatRelativeTime(session.modified_ms, now, language)}`}
          style={row.depth > 0 ? { paddingLeft: `${8 + row.depth * 14}px` } : undefined}
          role="button"
          tabIndex={focusable}
          onClick={open}
          onKeyDown={(e) => {
            if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
            e.preventDefault();
            open();
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ session, x: e.clientX, y: e.clientY });
          }}
        >
          {!options.flat && row.hasChildren && (
            <button
              type="button"
              tabIndex={focusable}
              class={row.collapsed ? "session-twist" : "session-twist rotated"}
              title={row.collapsed ? t("sidebar.showBranches", { count: row.descendants }) : t("sidebar.hideBranches")}
              onClick={(e) => {
                e.stopPropagation();
                toggleBranches(session.path);
              }}
            >
              <I.ChevronRightIcon size={12} />
            </button>
          )}
          {row.depth > 0 && (
            <span class="session-branch-glyph">
              <I.BranchIcon size={12} />
            </span>
          )}
          {editing ? (
            <input
              class="session-rename"
              maxLength={RENAME_MAX_LENGTH}
              value={rename.text}
              ref={(el) => {
                if (el && document.activeElement !== el) {
                  el.focus();
                  el.select();
                }
              }}
              onClick={(e) => e.stopPropagation()}
              onInput={(e) => setRename({ path: session.path, text: (e.target as HTMLInputElement).value })}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  commitRename(session, (e.target as HTMLInputElement).value);
                } else if (e.key === "Escape") {
                  e.preventDefault();
                  committed.current = true;
                  setRename(null);
                }
              }}
              onBlur={(e) => commitRename(session, (e.target as HTMLInputElement).value)}
            />
          ) : (
            <span class="session-title">{title}</span>
          )}
          {row.collapsed && <span class="session-count">{row.descendants}</span>}
          {waiting ? (
            <span class="session-dot session-dot-waiting" title={t("sidebar.waitingAnswer")} />
          ) : running ? (
            <span class="session-dot" title={t("sidebar.running")} />
          ) : (
            options.grip && (
              <span class="session-grip">
                <I.GripIcon size={12} />
              </span>
            )
          )}
        </div>
      </div>
    );
  };

  const folders = folderList(project, props.recent);
  const folderRow = (folder: string) => {
    const isProject = folder === project;
    const open = isProject && expanded;
    const rows = isProject ? lists.folderRows : (cache.current.get(folder) ?? []);
    const name = baseName(folder);
    return (
      <div class="folder-group" key={folder}>
        <div class={isProject ? "folder-row current" : "folder-row"}>
          <button
            type="button"
            class="folder-btn"
            title={folder}
            onClick={() => {
              if (isProject) {
                if (section === "chat") setExpanded((e) => !e);
                else {
                  setExpanded(true);
                  props.onSection("chat");
                }
                return;
              }
              setExpanded(true);
              props.onSection("chat");
              props.onPickRecent(folder);
            }}
          >
            <span class={isProject ? "folder-icon folder-icon-accent" : "folder-icon"}>
              {open ? <I.FolderOpenIcon /> : <I.FolderIcon />}
            </span>
            <span class="folder-name">{name}</span>
          </button>
          <button
            type="button"
            class="icon-btn icon-btn-xs folder-add"
            title={t("sidebar.newSessionIn", { folder: name })}
            aria-label={t("sidebar.newSessionIn", { folder: name })}
            onClick={() => {
              setExpanded(true);
              props.onSection("chat");
              props.onNewSessionIn(folder);
            }}
          >
            <I.PlusIcon size={14} />
          </button>
        </div>
        {/* A closed folder keeps its rows for the animation, out of reach of the keyboard. */}
        <div class={open ? "folder-sessions-wrap open" : "folder-sessions-wrap"} aria-hidden={open ? undefined : "true"} inert={!open}>
          <div class="folder-sessions-inner">
            {isProject && rows.length === 0 ? (
              <div class="side-empty">{t("workspace.noSessions")}</div>
            ) : (
              <div class="sessions">{rows.map((row) => sessionRow(row, { grip: true, hidden: !open }))}</div>
            )}
          </div>
        </div>
      </div>
    );
  };

  const navItem = (target: Section, label: string, Icon: (p: I.IconProps) => preact.JSX.Element, extra?: preact.ComponentChildren) => (
    <button
      type="button"
      key={target}
      class={section === target ? "nav-item active" : "nav-item"}
      onClick={() => props.onSection(target)}
    >
      <Icon />
      {t(label)}
      {extra}
    </button>
  );

  return (
    <aside class="sidebar">
      <div class="sidebar-top">
        <div class="sidebar-nav-controls drag-region" {...dragRegion}>
          <button type="button" class="icon-btn" aria-label={t("sidebar.toggle")} title={t("sidebar.toggle")} onClick={props.onToggleSidebar}>
            <I.SidebarIcon />
          </button>
          <button type="button" class="icon-btn" aria-label={t("sidebar.back")} title={t("sidebar.back")} disabled={!props.canBack} onClick={props.onBack}>
            <I.ArrowLeftIcon />
          </button>
          <button type="button" class="icon-btn" aria-label={t("sidebar.forward")} title={t("sidebar.forward")} disabled={!props.canForward} onClick={props.onForward}>
            <I.ArrowRightIcon />
          </button>
        </div>
        <div class="mode-switch" role="tablist">
          {(["coding", "cowork"] as const).map((mode) => (
            <button
              type="button"
              role="tab"
              key={mode}
              aria-selected={props.workspaceMode === mode}
              class={props.workspaceMode === mode ? "active" : ""}
              onClick={() => props.onWorkspaceMode(mode)}
            >
              {mode === "coding" ? <I.CodeWindowIcon size={14} /> : <I.CoworkIcon size={14} />}
              {t(mode === "coding" ? "sidebar.coding" : "sidebar.cowork")}
            </button>
          ))}
        </div>
        <div class="sidebar-actions">
          <button
            type="button"
            class="nav-item"
            onClick={() => {
              props.onSection("chat");
              if (project !== null) props.onNewChat();
              else props.onNewTask();
            }}
          >
            <I.NewTaskIcon />
            {t("sidebar.newTask")}
          </button>
          {navItem("projects", "sidebar.projects", I.ProjectsIcon, <span class="beta-tag">{t("sidebar.beta")}</span>)}
          {navItem("discussion", "sidebar.discussion", I.DiscussionIcon, <span class="beta-tag">{t("sidebar.beta")}</span>)}
          <button type="button" class="nav-item" onClick={props.onOpenSearch}>
            <I.SearchIcon />
            {t("sidebar.search")}
            <kbd class="nav-kbd">{shortcutText(SHORTCUT_KEYS.search)}</kbd>
          </button>
        </div>
      </div>
      <div class="sidebar-scroll">
        <div class="side-section">
          <div class="side-section-head">
            <span class="side-title">{t("sidebar.folders")}</span>
            <button
              type="button"
              class="icon-btn icon-btn-xs"
              title={t(project !== null ? "workspace.changeFolder" : "workspace.openFolder")}
              aria-label={t(project !== null ? "workspace.changeFolder" : "workspace.openFolder")}
              onClick={props.onOpenFolder}
            >
              <I.PlusIcon size={14} />
            </button>
          </div>
          <div class="folder-list">
            {folders.length === 0 ? (
              <div class="folder-row">
                <button type="button" class="folder-btn" onClick={props.onOpenFolder}>
                  <span class="folder-icon">
                    <I.FolderIcon />
                  </span>
                  <span class="folder-name">{t("workspace.openFolder")}</span>
                </button>
              </div>
            ) : (
              folders.map(folderRow)
            )}
          </div>
        </div>
        {lists.recentRows.length > 0 && (
          <div class="side-section side-section-spaced">
            <div class="side-section-head">
              <span class="side-title">{t("sidebar.recentConversations")}</span>
            </div>
            <div class="sessions">{lists.recentRows.map((row) => sessionRow(row, { grip: true }))}</div>
          </div>
        )}
        {lists.archivedCount > 0 && (
          <div class="side-section side-section-spaced">
            <div class="side-section-head">
              <button type="button" class="side-title-btn" aria-expanded={archivedOpen} onClick={() => setArchivedOpen((o) => !o)}>
                {t("sidebar.archived", { count: lists.archivedCount })}
              </button>
            </div>
            {archivedOpen && <div class="sessions">{lists.archivedRows.map((row) => sessionRow(row, { flat: true, grip: false }))}</div>}
          </div>
        )}
        <div class="side-section side-section-spaced sidebar-modules">
          {MODULES.map(([target, label, Icon]) => navItem(target, label, Icon))}
        </div>
      </div>
      <div class="sidebar-footer">
        <span class="brand">
          <I.BrandMark /> Zandrel
        </span>
        <div class="sidebar-footer-actions">
          <UsageButton usage={props.usage} onSettings={props.onSettings} />
          <button type="button" class="icon-btn" aria-label={t("settings.title")} title={t("settings.title")} onClick={props.onSettings}>
            <I.SettingsIcon />
          </button>
        </div>
      </div>
      {menu && (
        <SessionContextMenu
          x={menu.x}
          y={menu.y}
          archived={props.archived.has(menu.session.path)}
          onClose={() => setMenu(null)}
          onRename={() => {
            committed.current = false;
            setRename({ path: menu.session.path, text: menu.session.title });
          }}
          onFork={() => props.onForkSession(menu.session)}
          onArchive={() => props.onArchiveSession(menu.session, !props.archived.has(menu.session.path))}
          onDelete={() => props.onDeleteSession(menu.session)}
        />
      )}
    </aside>
  );
}
