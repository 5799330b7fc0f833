// The main screen: holds the open conversations, the project and what the
// views show of it, and wires every view to the native side and the runtimes.
// Each area keeps its state and its steps in a hook beside this file; here
// they are laid out and handed to one another.
import { useEffect, useState } from "preact/hooks";
import type { Theme, UiPrefs } from "../../appearance/prefs";
import { emptyChatState } from "../../chat/state";
import { useI18n } from "../../i18n/I18nProvider";
import { activeRuntime, isPlanMode, useRuntimeStore, type RuntimeNative } from "../../runtime";
import * as bridge from "../../shell/bridge";
import type { AppInfo, SessionSummary } from "../../shell/bridge";
import { baseName } from "../../shared/paths";
import { dragRegion } from "../../shared/titlebar";
import { Sidebar } from "../../views/sidebar/Sidebar";
import { Inspector, type InspectorTab } from "../../views/sidepanel";
import { TopBar } from "../../views/topbar/TopBar";
import type { Updater } from "../useUpdater";
import { WindowControls } from "../WindowControls";
import { conversationTitle } from "./conversations";
import { useForwardingHost } from "./host";
import { MainArea } from "./MainArea";
import { Overlays } from "./Overlays";
import { useChatView } from "./useChatView";
import { useConversations } from "./useConversations";
import { useMemory } from "./useMemory";
import { useModals } from "./useModals";
import { useModes } from "./useModes";
import { useNavigation } from "./useNavigation";
import { useProject } from "./useProject";
import { useReopen } from "./useReopen";
import { useSavedLists } from "./useSavedLists";
import { useSessions } from "./useSessions";
import { useSidePanel } from "./useSidePanel";
import { sidebarShown, useWindowWidth } from "./useSidebarRoom";
import { useUsage } from "./useUsage";
import { drawThrottle } from "./drawThrottle";
import { warmMarkdownOnce } from "../markdownWarmup";

export type WorkspaceShellProps = {
  info: AppInfo;
  updater: Updater;
  theme: Theme;
  uiPrefs: UiPrefs;
  onTheme: (theme: Theme) => void;
  onUiPrefs: (part: Partial<UiPrefs>) => void;
  onLanguage: (code: string) => void;
  onSignedOut: () => void;
  /** The agents' native side; replaced in tests. */
  native?: RuntimeNative;
};

const ignore = () => undefined;

export function WorkspaceShell(props: WorkspaceShellProps) {
  const { t, language } = useI18n();
  const [, setVersion] = useState(0);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const { host, bind } = useForwardingHost();
  // The runtimes' record of the latest values, which every asynchronous step reads.
  // The two hooks before the store write their part of it as soon as it changes.
  const latest = () => store.latest;
  const project = useProject(props.info.recent_projects, latest);
  const modes = useModes(props.info.permission_mode, latest);
  const { store, actions } = useRuntimeStore(
    host,
    { project: project.folder, permissionMode: modes.permissionMode, language, workspaceMode: modes.workspaceMode },
    props.native,
  );
  const navigation = useNavigation(store);
  const conversations = useConversations(store, project, navigation, modes, t("workspace.chooseFolderTitle"));
  useReopen(store, project, conversations, t("workspace.pageReloaded"));
  const openSession = (s: SessionSummary) => void conversations.openSession(s.path, true);
  const step = (direction: -1 | 1) => navigation.step(direction, (path) => void conversations.openSession(path, false));
  const usage = useUsage(latest, props.onSignedOut);
  const memory = useMemory(latest, project.folder, navigation.section);
  const modals = useModals(step);
  const sessions = useSessions(store, project, conversations, t, navigation.forgetSession);
  const lists = useSavedLists();

  const active = activeRuntime(store);
  const chat = active?.chat ?? emptyChatState;
  const side = useSidePanel(store, chat.dialogs.length, t);
  const view = useChatView(chat.editorText, () => navigation.show("chat"));

  const [throttledDraw] = useState(() => drawThrottle(() => setVersion((v) => v + 1)));
  // After the workspace first draws, before any answer streams.
  useEffect(() => {
    const timer = setTimeout(warmMarkdownOnce, 0);
    return () => clearTimeout(timer);
  }, []);
  bind({
    draw: throttledDraw,
    refreshUsage: usage.refresh,
    refreshMemory: () => void memory.call("list", {}),
    refreshSessions: project.refreshSessions,
    refreshGitAndFiles: project.refreshGitAndFiles,
    openBrowserPage: (path) => void side.openPage(path),
    navigateBrowser: side.navigate,
    pushChatHistory: (path) => navigation.push({ section: "chat", sessionPath: path }),
    conversationTitle: (runtime) => conversationTitle(runtime, project.listedNow()),
    permissionModeChanged: modes.showPermissionMode,
    reuse: view.reuse,
    onLanguage: props.onLanguage,
    onSignedOut: props.onSignedOut,
  });

  const { section } = navigation;
  const folder = project.folder;
  const busy = active !== undefined && (active.starting || chat.running);
  const planOn = isPlanMode(chat);
  const { panel } = side;
  const showSidebar = sidebarShown(sidebarOpen, panel.open, useWindowWidth());
  // Asking for the sidebar while a narrow window holds the panel: the panel gives way.
  const revealSidebar = () => {
    setSidebarOpen(true);
    if (sidebarOpen) side.close();
  };
  const classes = [
    "workspace",
    showSidebar ? "" : "sidebar-collapsed",
    panel.open ? "inspector-open" : "",
    panel.open && panel.expanded ? "inspector-expanded" : "",
    panel.open && panel.tab === "browser" ? "inspector-browser" : "",
  ].filter(Boolean);
  const send = (text: string) => void actions.send(text);
  const changePermissionMode = (mode: string) => {
    modes.showPermissionMode(mode);
    void actions.permissionMode(mode);
  };
  const openFolder = () => void conversations.openFolder();
  const openSite = (url: string) => void bridge.openExternal(url).catch(ignore);
  const openSettings = () => modals.openSettings();

  return (
    <div class="workspace-shell">
      <div class="workspace-titlebar drag-region" {...dragRegion}>
        <WindowControls />
      </div>
      <div class={classes.join(" ")}>
        {showSidebar && (
          <Sidebar
            project={folder}
            recent={project.recent}
            sessions={sessions.rows}
            activeSession={active?.sessionFile ?? null}
            usage={usage.usage}
            runningSessions={sessions.running}
            waitingSessions={sessions.waiting}
            workspaceMode={modes.workspaceMode}
            section={section}
            canBack={navigation.canBack}
            canForward={navigation.canForward}
            archived={sessions.archived}
            onToggleSidebar={() => setSidebarOpen(false)}
            onBack={() => step(-1)}
            onForward={() => step(1)}
            onWorkspaceMode={(mode) => {
              modes.setWorkspaceMode(mode);
              navigation.show("chat");
            }}
            onSection={navigation.openSection}
            onOpenSearch={() => modals.setSearchOpen(true)}
            onOpenFolder={openFolder}
            onNewTask={() => modals.setNewTaskOpen(true)}
            onPickRecent={conversations.openProject}
            onNewChat={conversations.newChat}
            onNewSessionIn={conversations.newSessionIn}
            onOpenSession={openSession}
            onRenameSession={(s, name) => void sessions.rename(s, name)}
            onForkSession={(s) => void sessions.fork(s)}
            onArchiveSession={sessions.archive}
            onDeleteSession={(s) => void sessions.remove(s)}
            onSettings={openSettings}
          />
        )}
        <main class="main">
          <TopBar
            sidebarOpen={showSidebar}
            project={folder}
            section={section}
            workspaceMode={modes.workspaceMode}
            sessionTitle={conversationTitle(active, project.listed) ?? null}
            planOn={planOn}
            usage={usage.usage}
            inspectorOpen={panel.open}
            inspectorTab={panel.tab}
            busy={busy}
            onToggleSidebar={revealSidebar}
            onNewChat={conversations.newChat}
            onPlan={() => void actions.togglePlan()}
            onToggleInspector={(tab) => side.toggle(tab as InspectorTab)}
            onSettings={openSettings}
          />
          {chat.dialogs.length > 0 && section !== "chat" && (
            <div class="waiting-bar">
              {t("question.waiting")}
              <button type="button" class="btn" onClick={() => navigation.show("chat")}>
                {t("question.goToChat")}
              </button>
            </div>
          )}
          <MainArea
            store={store}
            actions={actions}
            runtime={active}
            navigation={navigation}
            project={project}
            sessions={sessions.rows}
            conversations={conversations}
            modes={modes}
            memory={memory}
            lists={lists}
            modals={modals}
            side={side}
            view={view}
            busy={busy}
            planOn={planOn}
            sendKey={props.uiPrefs.sendKey === "ctrl-enter" ? "ctrl-enter" : "enter"}
            onPermissionMode={changePermissionMode}
            onOpenSite={openSite}
          />
        </main>
        {panel.open && (
          <Inspector
            tab={panel.tab}
            items={chat.items}
            projectName={folder === null ? "project" : baseName(folder)}
            selectedToolId={panel.toolId}
            expanded={panel.expanded}
            onToggleExpanded={side.toggleExpanded}
            onTab={side.selectTab}
            onSelectTool={side.selectTool}
            onCommit={(prompt) => send(prompt)}
            onClose={side.close}
            onOpenPage={(path) => void side.openPage(path)}
            browserHistory={side.browser.history}
            browserBusy={side.browser.busy}
            browserError={side.browser.error}
            onBrowserNavigate={side.navigate}
            onBrowserBack={() => void side.browserStep(-1)}
            onBrowserForward={() => void side.browserStep(1)}
            onBrowserOpenSystem={openSite}
          />
        )}
      </div>
      <Overlays
        info={props.info}
        updater={props.updater}
        theme={props.theme}
        uiPrefs={props.uiPrefs}
        onTheme={props.onTheme}
        onUiPrefs={props.onUiPrefs}
        modals={modals}
        runtime={active}
        actions={actions}
        project={folder}
        git={project.git}
        files={project.files}
        recent={project.recent}
        sessions={project.listed}
        memory={memory}
        usage={usage.usage}
        sites={lists.sites}
        automations={lists.automations}
        permissionMode={modes.permissionMode}
        onPermissionMode={changePermissionMode}
        onPickFolder={conversations.openProject}
        onOpenSession={openSession}
        onOpenMemory={() => navigation.openSection("memory")}
        onStartPrompt={(text, options) => void conversations.startPrompt(text, options)}
        onOpenSite={openSite}
      />
    </div>
  );
}
