// The main screen: holds the open conversations, the project and what the
// views show of it, and wires every view to the native side and the runtimes.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Theme, UiPrefs } from "../../appearance/prefs";
import { readArchivedSessions, readAutomations, readSites, type Automation, type Site } from "../../appearance/lists";
import { readMode } from "../../appearance/prefs";
import { STORAGE_KEYS, writeStored, writeText } from "../../appearance/storage";
import { emptyChatState } from "../../chat/state";
import type { DialogAnswer } from "../../runtime";
import { useI18n } from "../../i18n/I18nProvider";
import {
  activeRuntime,
  addNotice,
  branchSession,
  createRuntime,
  disposeRuntime,
  isPlanMode,
  sendPrompt,
  setActiveRuntime,
  startRuntime,
  useRuntimeStore,
  type AgentRuntime,
  type ImageList,
  type RuntimeHost,
  type RuntimeNative,
} from "../../runtime";
import * as bridge from "../../shell/bridge";
import type { AppInfo, GitInfo, SessionSummary } from "../../shell/bridge";
import { errorText } from "../../shell/error_text";
import type { UsageInfo } from "../../shared/usage";
import { baseName } from "../../shared/paths";
import { Sidebar, type Section, type WorkspaceMode } from "../../views/sidebar/Sidebar";
import { ExtensionWidgets } from "../../views/sidebar/ExtensionWidgets";
import {
  classifyAddress,
  emptyBrowserHistory,
  Inspector,
  pushBrowserEntry,
  refusalKey,
  stepBrowserHistory,
  stepTarget,
  type BrowserHistory,
  type InspectorTab,
} from "../../views/sidepanel";
import { TopBar } from "../../views/topbar/TopBar";
import { Composer, type ExternalDraft } from "../../views/composer";
import { MemoryPage } from "../../views/memory/MemoryPage";
import type { MemoryState, MemoryResult } from "../../views/memory/state";
import { collectChanges, MessageList, TodoPanel, WelcomeView } from "../../views/messages";
import { ModulePages } from "../../views/pages/ModulePages";
import { NewTaskModal } from "../../views/pages/NewTaskModal";
import { SearchModal } from "../../views/pages/SearchModal";
import { SettingsPage } from "../../views/settings/SettingsPage";
import { isSettingsTab, type SettingsTab } from "../../views/settings/settings";
import { canCheckForUpdate, updateStatusText } from "../update";
import { StartingIndicator } from "../StartingIndicator";
import { dragRegion } from "../../shared/titlebar";
import type { Updater } from "../useUpdater";
import { WindowControls } from "../WindowControls";
import {
  conversationTitle,
  findReusableDraft,
  isSessionBusy,
  needsSessionPolling,
  rememberRecent,
  runtimeToShow,
  sessionMarks,
  sessionsWithPending,
} from "./conversations";
import { forgetLegacyNotes, legacyNoteTexts, requestMemory } from "./memory";
import { canGoBack, canGoForward, INITIAL_NAV, pushNav, stepNav, type NavEntry, type NavHistory } from "./navigation";

export const USAGE_REFRESH_MS = 90_000;
export const SESSION_POLL_FIRST_MS = 300;
export const SESSION_POLL_EVERY_MS = 1_500;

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

type Panel = { open: boolean; expanded: boolean; tab: InspectorTab; toolId: string | null };
type Browser = { history: BrowserHistory; busy: boolean; error: string | null };

const ignore = () => undefined;
const NO_GIT: GitInfo = { branch: null, dirty: 0 };

export function WorkspaceShell(props: WorkspaceShellProps) {
  const { t, language } = useI18n();
  const [, setVersion] = useState(0);
  const [project, setProjectValue] = useState<string | null>(null);
  const [git, setGit] = useState<GitInfo | null>(null);
  const [files, setFiles] = useState<readonly string[]>([]);
  const [listed, setListed] = useState<readonly SessionSummary[]>([]);
  const [recent, setRecent] = useState<readonly string[]>(props.info.recent_projects);
  const [archived, setArchived] = useState<ReadonlySet<string>>(() => new Set(readArchivedSessions()));
  const [sites, setSites] = useState<readonly Site[]>(() => readSites());
  const [automations, setAutomations] = useState<readonly Automation[]>(() => readAutomations());
  const [permissionMode, setPermissionMode] = useState(props.info.permission_mode ?? "ask");
  const [workspaceMode, setWorkspaceModeValue] = useState<WorkspaceMode>(() => readMode());
  const [usage, setUsage] = useState<UsageInfo | null>(null);
  const [memory, setMemory] = useState<MemoryState | null>(null);
  const [memoryFailed, setMemoryFailed] = useState(false);
  const [migrated, setMigrated] = useState(0);
  const [section, setSection] = useState<Section>("chat");
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [settings, setSettings] = useState<{ open: boolean; tab: SettingsTab | null }>({ open: false, tab: null });
  const [searchOpen, setSearchOpen] = useState(false);
  const [newTaskOpen, setNewTaskOpen] = useState(false);
  const [panel, setPanel] = useState<Panel>({ open: false, expanded: false, tab: "source", toolId: null });
  const [atBottom, setAtBottom] = useState(true);
  const [scrollSignal, setScrollSignal] = useState(0);
  const [draft, setDraft] = useState<ExternalDraft | null>(null);
  const [nav, setNavValue] = useState<NavHistory>(INITIAL_NAV);
  const [browser, setBrowser] = useState<Browser>({ history: emptyBrowserHistory, busy: false, error: null });

  // Asynchronous steps read these, never the values they started with.
  const navRef = useRef(nav);
  const browserRef = useRef(browser);
  const listedRef = useRef(listed);
  const archivedRef = useRef(archived);
  archivedRef.current = archived;
  navRef.current = nav;
  browserRef.current = browser;
  listedRef.current = listed;
  const setNav = (next: NavHistory) => {
    navRef.current = next;
    setNavValue(next);
  };

  const ops = useRef<RuntimeHost>(null as unknown as RuntimeHost);
  const host = useRef<RuntimeHost>({
    draw: () => ops.current.draw(),
    refreshUsage: () => ops.current.refreshUsage(),
    refreshMemory: () => ops.current.refreshMemory(),
    refreshSessions: (folder) => ops.current.refreshSessions(folder),
    refreshGitAndFiles: (folder) => ops.current.refreshGitAndFiles(folder),
    openBrowserPage: (path) => ops.current.openBrowserPage(path),
    navigateBrowser: (url) => ops.current.navigateBrowser(url),
    pushChatHistory: (path) => ops.current.pushChatHistory(path),
    conversationTitle: (runtime) => ops.current.conversationTitle(runtime),
    reuse: (text, images) => ops.current.reuse(text, images),
    onLanguage: (code) => ops.current.onLanguage(code),
    onSignedOut: () => ops.current.onSignedOut(),
  }).current;
  const { store, actions } = useRuntimeStore(host, { project, permissionMode, language, workspaceMode }, props.native);

  const runtimes = () => store.runtimes.values();
  const active = activeRuntime(store);
  const notice = (level: "info" | "warning" | "error", text: string) => {
    const runtime = activeRuntime(store);
    if (runtime) addNotice(store, runtime, level, text);
  };

  // ---- folder-bound refreshes: kept only while the folder is still the project
  const isCurrent = (folder: string) => store.latest.project === folder;
  const refreshSessions = (folder: string) => {
    bridge.listSessions(folder).then(
      (rows) => isCurrent(folder) && setListed(Array.isArray(rows) ? rows : []),
      () => isCurrent(folder) && setListed([]),
    );
  };
  const refreshGitAndFiles = (folder: string) => {
    void Promise.all([bridge.gitInfo(folder).catch(() => NO_GIT), bridge.listProjectFiles(folder).catch(() => [])]).then(
      ([info, list]) => {
        if (!isCurrent(folder)) return;
        setGit(info ?? NO_GIT);
        setFiles(Array.isArray(list) ? list : []);
      },
    );
  };
  const refreshUsage = () => {
    bridge.fetchUsage(store.latest.language).then(
      (answer) => {
        const value = answer as UsageInfo | null;
        if (typeof value !== "object" || value === null) return setUsage(null);
        if (value.error) {
          if (value.error.code === "not_signed_in") props.onSignedOut();
          else setUsage(null);
          return;
        }
        setUsage(value);
      },
      () => setUsage(null),
    );
  };
  const callMemory = async (verb: string, payload: Record<string, unknown>): Promise<MemoryResult> => {
    const result = await requestMemory(verb, payload, store.latest.project);
    if (result.ok) {
      setMemory(result.state);
      setMemoryFailed(false);
    } else if (verb === "list") setMemoryFailed(true);
    return result;
  };

  const setProject = (folder: string) => {
    store.latest.project = folder;
    setProjectValue(folder);
    setListed([]);
    listedRef.current = [];
    setGit(null);
    setFiles([]);
    refreshSessions(folder);
    refreshGitAndFiles(folder);
  };

  // ---- which conversation is shown
  const activateRuntime = (runtime: AgentRuntime) => {
    if (runtime.project !== store.latest.project) setProject(runtime.project);
    setSection("chat");
    setActiveRuntime(store, runtime);
  };
  const startNew = (folder: string, sessionFile?: string) => {
    const runtime = createRuntime(store, folder, sessionFile);
    activateRuntime(runtime);
    return runtime;
  };
  const openProject = (folder: string) => {
    setSection("chat");
    setRecent((list) => rememberRecent(list, folder));
    if (folder !== store.latest.project) setProject(folder);
    else if (activeRuntime(store)?.project === folder) return activateRuntime(activeRuntime(store)!);
    const found = runtimeToShow(runtimes(), folder);
    if (found) return activateRuntime(found);
    void startRuntime(store, startNew(folder));
  };
  const newChat = () => {
    setSection("chat");
    const folder = store.latest.project;
    if (folder === null) return;
    const reusable = findReusableDraft(runtimes(), folder);
    if (reusable) return activateRuntime(reusable);
    void startRuntime(store, startNew(folder));
  };
  const newSessionIn = (folder: string) => {
    if (folder !== store.latest.project) {
      openProject(folder);
      // Opening a folder without conversations already started a fresh one: do not start a second.
      const shown = activeRuntime(store);
      if (shown !== undefined && shown.project === folder && shown.draft && shown.chat.items.length === 0) return;
    }
    newChat();
  };
  const pushHistory = (entry: NavEntry) => setNav(pushNav(navRef.current, entry));
  const openSession = async (path: string, withHistory: boolean) => {
    setSection("chat");
    const holder = [...runtimes()].find((r) => r.sessionFile === path);
    if (holder) {
      activateRuntime(holder);
      if (withHistory) pushHistory({ section: "chat", sessionPath: path });
      return;
    }
    const folder = store.latest.project;
    if (folder === null) return;
    let runtime = findReusableDraft(runtimes(), folder);
    if (runtime) {
      runtime.sessionFile = path;
      runtime.draft = false;
      activateRuntime(runtime);
    } else runtime = startNew(folder, path);
    await startRuntime(store, runtime, path);
    if (withHistory) pushHistory({ section: "chat", sessionPath: path });
  };
  const pickFolder = async (): Promise<string | null> => bridge.pickFolder(t("workspace.chooseFolderTitle")).catch(() => null);
  const openFolder = async () => {
    const folder = await pickFolder();
    if (folder) openProject(folder);
  };
  const startPrompt = async (text: string, options: { cowork?: boolean; plan?: boolean }) => {
    if (options.cowork) setWorkspaceMode("cowork", false);
    setSection("chat");
    const folder = store.latest.project ?? recent[0] ?? (await pickFolder());
    if (!folder) return;
    if (store.latest.project === null) openProject(folder);
    let runtime = activeRuntime(store);
    if (runtime === undefined || runtime.project !== folder) {
      openProject(folder);
      runtime = activeRuntime(store);
    }
    if (runtime === undefined) return;
    if (options.plan && !isPlanMode(runtime.chat)) {
      await runtime.client.call({ type: "prompt", message: "/plan" }).catch(ignore);
    }
    await sendPrompt(store, runtime, text);
  };

  // ---- session actions of the sidebar
  const holderOf = (path: string) => [...runtimes()].find((r) => r.sessionFile === path);
  const renameSession = async (session: SessionSummary, name: string) => {
    const holder = holderOf(session.path);
    try {
      if (holder && holder.crashed === null && !holder.starting) await holder.client.call({ type: "set_session_name", name });
      else await bridge.renameSession(session.path, name);
    } catch (failure) {
      notice("error", t("session.renameFailed", { message: errorText(failure) }));
    }
    if (store.latest.project !== null) refreshSessions(store.latest.project);
  };
  const setArchivedStored = (next: ReadonlySet<string>) => {
    archivedRef.current = next;
    setArchived(next);
    writeStored(STORAGE_KEYS.archivedSessions, [...next]);
  };
  const archiveSession = (session: SessionSummary, on: boolean) => {
    const next = new Set(archived);
    if (on) next.add(session.path);
    else next.delete(session.path);
    setArchivedStored(next);
  };
  const deleteSession = async (session: SessionSummary) => {
    const holder = holderOf(session.path);
    if (isSessionBusy(holder)) return notice("error", t("session.busy"));
    try {
      if (holder) {
        if (holder.id === store.activeId) {
          const other = [...runtimes()].find((r) => r !== holder && r.project === holder.project && r.crashed === null);
          if (other) activateRuntime(other);
          else void startRuntime(store, startNew(holder.project));
        }
        await disposeRuntime(store, holder);
      }
      await bridge.deleteSession(session.path);
      // Read after the awaits: the set may have changed meanwhile.
      const current = archivedRef.current;
      if (current.has(session.path)) {
        const next = new Set(current);
        next.delete(session.path);
        setArchivedStored(next);
      }
    } catch (failure) {
      notice("error", t("session.deleteFailed", { message: errorText(failure) }));
    }
    if (store.latest.project !== null) refreshSessions(store.latest.project);
  };
  const forkSession = async (session: SessionSummary) => {
    if (isSessionBusy(holderOf(session.path))) return notice("error", t("session.busy"));
    const untitled = t("sessions.untitled");
    try {
      await openSession(session.path, true);
      const holder = holderOf(session.path);
      if (!holder) throw new Error(untitled);
      await branchSession(store, holder, undefined, session.title || untitled);
    } catch (failure) {
      notice("error", t("branch.failed", { message: errorText(failure) }));
    }
  };

  // ---- sections and history
  const openSection = (next: Section) => {
    setSection(next);
    const path = activeRuntime(store)?.sessionFile;
    pushHistory(next === "chat" && path !== undefined ? { section: next, sessionPath: path } : { section: next });
  };
  const step = (direction: -1 | 1) => {
    const moved = stepNav(navRef.current, direction);
    if (moved === null) return;
    setNav(moved.history);
    setSection(moved.entry.section);
    const path = moved.entry.sessionPath;
    if (moved.entry.section === "chat" && path !== undefined && path !== activeRuntime(store)?.sessionFile) {
      void openSession(path, false);
    }
  };
  // The window-wide keys are bound once; they step through the latest history.
  const stepRef = useRef(step);
  stepRef.current = step;
  const setWorkspaceMode = (mode: WorkspaceMode, showChat = true) => {
    store.latest.workspaceMode = mode;
    setWorkspaceModeValue(mode);
    writeText(STORAGE_KEYS.mode, mode);
    if (showChat) setSection("chat");
  };

  // ---- in-app browser
  const openBrowserTab = () => setPanel((p) => ({ ...p, open: true, tab: "browser" }));
  const openPage = async (path: string) => {
    openBrowserTab();
    setBrowser((b) => ({ ...b, busy: true, error: null }));
    try {
      const link = await bridge.previewFile(path, store.latest.project);
      setBrowser((b) => ({ ...b, busy: false, history: pushBrowserEntry(b.history, { url: link.url, label: path, file: link.path }) }));
    } catch (failure) {
      setBrowser((b) => ({ ...b, busy: false, error: t("browser.fileFailed", { message: errorText(failure) }) }));
    }
  };
  const navigate = (address: string) => {
    const kind = classifyAddress(address, window.location.origin);
    if (kind.kind === "file") return void openPage(kind.path);
    openBrowserTab();
    if (kind.kind === "url") {
      setBrowser((b) => ({ ...b, error: null, history: pushBrowserEntry(b.history, { url: kind.url, label: address.trim() }) }));
      return;
    }
    setBrowser((b) => ({ ...b, error: t(refusalKey(kind.reason)) }));
  };
  const browserStep = async (direction: -1 | 1) => {
    const target = stepTarget(browserRef.current.history, direction);
    setBrowser((b) => ({ ...b, error: null }));
    if (target === null) return;
    if (target.file === undefined) return setBrowser((b) => ({ ...b, history: stepBrowserHistory(b.history, direction) }));
    try {
      const link = await bridge.previewFile(target.file, store.latest.project);
      setBrowser((b) => ({ ...b, history: stepBrowserHistory(b.history, direction, link.url) }));
    } catch (failure) {
      setBrowser((b) => ({ ...b, error: t("browser.fileFailed", { message: errorText(failure) }) }));
    }
  };

  const openSite = (url: string) => void bridge.openExternal(url).catch(ignore);
  const reuse = (text: string, images?: ImageList | unknown[]) => {
    setSection("chat");
    setDraft(images && images.length > 0 ? { id: Date.now(), text, images: images as ImageList } : { id: Date.now(), text });
  };

  ops.current = {
    draw: () => setVersion((v) => v + 1),
    refreshUsage,
    refreshMemory: () => void callMemory("list", {}),
    refreshSessions,
    refreshGitAndFiles,
    openBrowserPage: (path) => void openPage(path),
    navigateBrowser: navigate,
    pushChatHistory: (path) => pushHistory({ section: "chat", sessionPath: path }),
    conversationTitle: (runtime) => conversationTitle(runtime, listedRef.current),
    reuse,
    onLanguage: props.onLanguage,
    onSignedOut: props.onSignedOut,
  };

  // ---- mount: usage, memory, old notes, keys; unmount: every agent stops
  useEffect(() => {
    ops.current.refreshUsage();
    const usageTimer = setInterval(() => ops.current.refreshUsage(), USAGE_REFRESH_MS);
    const notes = legacyNoteTexts();
    if (notes.length > 0) {
      void callMemory("import", { notes }).then((result) => {
        if (!result.ok) return;
        forgetLegacyNotes();
        setMigrated(result.added ?? 0);
      });
    }
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      if (e.key === "k" || e.key === "K") {
        e.preventDefault();
        setSearchOpen((o) => !o);
      } else if (e.key === ",") {
        e.preventDefault();
        setSettings((current) => ({ open: !current.open, tab: null }));
      } else if (e.key === "[" || e.key === "]") {
        // The keys the shortcuts page shows for Back and Forward.
        e.preventDefault();
        stepRef.current(e.key === "[" ? -1 : 1);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      clearInterval(usageTimer);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  useEffect(() => void callMemory("list", {}), [project, section]);

  const polling = needsSessionPolling(runtimes(), project, listed);
  useEffect(() => {
    if (!polling || project === null) return;
    let timer = setTimeout(function poll() {
      refreshSessions(project);
      timer = setTimeout(poll, SESSION_POLL_EVERY_MS);
    }, SESSION_POLL_FIRST_MS);
    return () => clearTimeout(timer);
  }, [polling, project]);

  // ---- what the views show of the active conversation
  const chat = active?.chat ?? emptyChatState;
  const dialogCount = chat.dialogs.length;
  useEffect(() => {
    if (dialogCount > 0) setPanel((p) => (p.expanded ? { ...p, expanded: false } : p));
  }, [dialogCount]);
  const editorText = chat.editorText;
  useEffect(() => {
    if (editorText) setDraft({ id: Date.now(), text: editorText.text });
  }, [editorText?.n]);

  const now = Date.now();
  const sessions = sessionsWithPending(listed, runtimes(), project, now);
  const marks = sessionMarks(runtimes());
  const title = conversationTitle(active, listed) ?? null;
  const busy = active !== undefined && (active.starting || chat.running);
  const planOn = isPlanMode(chat);
  const healthy = active !== undefined && !active.starting && active.crashed === null;
  const classes = [
    "workspace",
    sidebarOpen ? "" : "sidebar-collapsed",
    panel.open ? "inspector-open" : "",
    panel.open && panel.expanded ? "inspector-expanded" : "",
    panel.open && panel.tab === "browser" ? "inspector-browser" : "",
  ].filter(Boolean);
  const send = (text: string, images?: ImageList) => void actions.send(text, images);
  const changePermissionMode = (mode: string) => {
    setPermissionMode(mode);
    void actions.permissionMode(mode);
  };

  const changes = useMemo(() => collectChanges(chat.items), [chat.items]);
  const openSettings = (tab?: string) => setSettings({ open: true, tab: isSettingsTab(tab) ? tab : null });
  const commands = active?.slashCommands ?? [];

  const main = () => {
    if (section === "memory") {
      return (
        <MemoryPage
          memory={memory}
          failed={memoryFailed}
          project={project}
          migrated={migrated}
          onAction={callMemory}
          onOpenSettings={() => openSettings("memory")}
          onOpenProject={openProject}
        />
      );
    }
    if (section !== "chat") {
      return (
        <ModulePages
          section={section}
          project={project}
          git={git?.branch ?? null}
          recent={recent}
          sessions={sessions}
          planOn={planOn}
          busy={busy}
          sites={sites}
          automations={automations}
          capabilities={healthy && project !== null ? (chat.capabilities ?? null) : null}
          commands={commands}
          onOpenFolder={() => void openFolder()}
          onSelectProject={openProject}
          onOpenSession={(s) => void openSession(s.path, true)}
          onStartPrompt={(text, options) => void startPrompt(text, options)}
          onSaveSites={(list) => {
            setSites(list);
            writeStored(STORAGE_KEYS.sites, list);
          }}
          onSaveAutomations={(list) => {
            setAutomations(list);
            writeStored(STORAGE_KEYS.automations, list);
          }}
          onOpenSite={openSite}
          onRunCommand={(text) => {
            setSection("chat");
            send(text);
          }}
          onTogglePlan={() => void actions.togglePlan()}
        />
      );
    }
    if (project === null || active === undefined) {
      return (
        <WelcomeView
          workspaceMode={workspaceMode}
          project={project}
          recent={recent}
          sessions={project === null ? [] : sessions}
          onOpenFolder={() => void openFolder()}
          onNewTask={() => setNewTaskOpen(true)}
          onPickRecent={openProject}
          onUsePrompt={(text) => void startPrompt(text, {})}
        />
      );
    }
    const reason = active.crashed;
    return (
      <>
        {reason !== null && (
          <div class="banner-wrap">
            <div class="banner" role="alert">
              <span>{reason === "" ? t("workspace.agentStopped") : `${t("workspace.agentStopped")} ${reason}`}</span>
              <button type="button" class="btn" onClick={() => void startRuntime(store, active, active.sessionFile)}>
                {t("workspace.restart")}
              </button>
            </div>
          </div>
        )}
        {active.starting && chat.items.length === 0 ? (
          <StartingIndicator label={t("workspace.startingAgent")} />
        ) : (
          <MessageList
            workspaceMode={workspaceMode}
            items={chat.items}
            running={chat.running}
            project={project}
            recent={recent}
            sessions={sessions}
            scrollSignal={scrollSignal}
            canBranch={!busy && reason === null}
            dialogs={chat.dialogs}
            shell={chat.capabilities?.shell === "powershell" ? "powershell" : "bash"}
            onBranch={(id) => void actions.branch(id)}
            onAtBottomChange={setAtBottom}
            onOpenFolder={() => void openFolder()}
            onNewTask={() => setNewTaskOpen(true)}
            onPickRecent={openProject}
            onUsePrompt={(text) => send(text)}
            onInspect={(tab, toolId) => setPanel((p) => ({ ...p, open: true, tab: tab as InspectorTab, toolId: toolId || null }))}
            onReuseText={(text) => reuse(text)}
            onAnswer={(id, answer) => actions.answerDialog(id, answer as DialogAnswer)}
            onOpenBrowser={navigate}
            onStopShell={() => void actions.stopUserCommand()}
          />
        )}
        <TodoPanel todos={chat.todos} />
        <ExtensionWidgets widgets={chat.widgets} placement="above" />
        <Composer
          project={project}
          git={git}
          projectFiles={files}
          sessions={sessions}
          commands={commands}
          workspaceMode={workspaceMode}
          planOn={planOn}
          hasMessages={chat.items.length > 0}
          atBottom={atBottom}
          changes={changes}
          contextStats={active.contextStats}
          models={active.models}
          model={active.model ?? null}
          thinkingLevel={active.thinkingLevel}
          thinkingLevels={active.thinkingLevels}
          mode={permissionMode}
          running={chat.running}
          compacting={chat.compacting}
          queued={chat.queued}
          disabled={active.starting || reason !== null}
          sendKey={props.uiPrefs.sendKey === "ctrl-enter" ? "ctrl-enter" : "enter"}
          externalDraft={draft}
          onSend={(text, images) => send(text, images)}
          onStop={() => void actions.stop()}
          onModel={(model) => void actions.chooseModel(model)}
          onThinkingLevel={(level) => void actions.chooseThinkingLevel(level)}
          onMode={changePermissionMode}
          onTogglePlan={() => void actions.togglePlan()}
          onCompact={() => void actions.compact()}
          onOpenSection={(name) => openSection(name as Section)}
          onOpenSession={(s) => void openSession(s.path, true)}
          onOpenChanges={(toolId) =>
            setPanel((p) => ({ ...p, open: true, tab: "source", toolId: toolId ?? p.toolId }))
          }
          onScrollBottom={() => setScrollSignal((n) => n + 1)}
          onChangeFolder={() => void openFolder()}
          onSettings={() => openSettings()}
          onSteerQueued={(i) => void actions.steerQueued(i)}
          onEditQueued={(i) => void actions.editQueued(i)}
          onCancelQueued={(i) => void actions.cancelQueued(i)}
        />
        <ExtensionWidgets widgets={chat.widgets} placement="below" />
      </>
    );
  };

  return (
    <div class="workspace-shell">
      <div class="workspace-titlebar drag-region" {...dragRegion}>
        <WindowControls />
      </div>
      <div class={classes.join(" ")}>
        {sidebarOpen && (
          <Sidebar
            project={project}
            recent={recent}
            sessions={sessions}
            activeSession={active?.sessionFile ?? null}
            usage={usage}
            runningSessions={marks.running}
            waitingSessions={marks.waiting}
            workspaceMode={workspaceMode}
            section={section}
            canBack={canGoBack(nav)}
            canForward={canGoForward(nav)}
            archived={archived}
            onToggleSidebar={() => setSidebarOpen(false)}
            onBack={() => step(-1)}
            onForward={() => step(1)}
            onWorkspaceMode={(mode) => setWorkspaceMode(mode)}
            onSection={openSection}
            onOpenSearch={() => setSearchOpen(true)}
            onOpenFolder={() => void openFolder()}
            onNewTask={() => setNewTaskOpen(true)}
            onPickRecent={openProject}
            onNewChat={newChat}
            onNewSessionIn={newSessionIn}
            onOpenSession={(s) => void openSession(s.path, true)}
            onRenameSession={(s, name) => void renameSession(s, name)}
            onForkSession={(s) => void forkSession(s)}
            onArchiveSession={archiveSession}
            onDeleteSession={(s) => void deleteSession(s)}
            onSettings={() => openSettings()}
          />
        )}
        <main class="main">
          <TopBar
            sidebarOpen={sidebarOpen}
            project={project}
            section={section}
            workspaceMode={workspaceMode}
            sessionTitle={title}
            planOn={planOn}
            usage={usage}
            inspectorOpen={panel.open}
            inspectorTab={panel.tab}
            busy={busy}
            onToggleSidebar={() => setSidebarOpen(true)}
            onNewChat={newChat}
            onPlan={() => void actions.togglePlan()}
            onToggleInspector={(tab) =>
              setPanel((p) => (p.open && p.tab === tab ? { ...p, open: false } : { ...p, open: true, tab: tab as InspectorTab }))
            }
            onSettings={() => openSettings()}
          />
          {dialogCount > 0 && section !== "chat" && (
            <div class="waiting-bar">
              {t("question.waiting")}
              <button type="button" class="btn" onClick={() => setSection("chat")}>
                {t("question.goToChat")}
              </button>
            </div>
          )}
          {main()}
        </main>
        {panel.open && (
          <Inspector
            tab={panel.tab}
            items={chat.items}
            projectName={project === null ? "project" : baseName(project)}
            selectedToolId={panel.toolId}
            expanded={panel.expanded}
            onToggleExpanded={() => setPanel((p) => ({ ...p, expanded: !p.expanded }))}
            onTab={(tab) => setPanel((p) => ({ ...p, tab }))}
            onSelectTool={(id) => setPanel((p) => ({ ...p, toolId: id }))}
            onCommit={(prompt) => send(prompt)}
            onClose={() => setPanel((p) => ({ ...p, open: false }))}
            onOpenBrowser={navigate}
            browserHistory={browser.history}
            browserBusy={browser.busy}
            browserError={browser.error}
            onBrowserNavigate={navigate}
            onBrowserBack={() => void browserStep(-1)}
            onBrowserForward={() => void browserStep(1)}
            onBrowserOpenSystem={openSite}
          />
        )}
      </div>
      {newTaskOpen && <NewTaskModal recent={recent} onSelectProject={openProject} onClose={() => setNewTaskOpen(false)} />}
      {searchOpen && (
        <SearchModal
          recent={recent}
          sessions={sessions}
          memory={memory}
          automations={automations}
          sites={sites}
          onPickFolder={openProject}
          onPickSession={(s) => void openSession(s.path, true)}
          onOpenMemory={() => openSection("memory")}
          onRunAutomation={(a) => void startPrompt(a.prompt, { cowork: a.mode === "cowork" })}
          onOpenSite={openSite}
          onClose={() => setSearchOpen(false)}
        />
      )}
      {settings.open && (
        <SettingsPage
          version={props.info.version}
          updater={{
            status: updateStatusText(props.updater.state),
            checking: props.updater.state.phase === "checking",
            canCheck: canCheckForUpdate(props.updater.state),
            onCheck: () => void props.updater.check(),
          }}
          agentDir={props.info.agent_dir}
          webUrl={props.info.web_url}
          usage={usage}
          project={project}
          git={git}
          projectFilesCount={files.length}
          memory={memory}
          initialTab={settings.tab}
          models={active?.models ?? []}
          model={active?.model ?? null}
          mode={permissionMode}
          thinkingLevel={active?.thinkingLevel ?? null}
          thinkingLevels={active?.thinkingLevels ?? []}
          theme={props.theme}
          uiPrefs={props.uiPrefs}
          onTheme={props.onTheme}
          onUiPrefs={props.onUiPrefs}
          onLanguage={(code) => void actions.language(code)}
          onMode={changePermissionMode}
          onModel={(model) => void actions.chooseModel(model)}
          onThinkingLevel={(level) => void actions.chooseThinkingLevel(level)}
          onMemory={(verb, payload) => void callMemory(verb, payload)}
          onOpenMemory={() => {
            setSettings({ open: false, tab: null });
            openSection("memory");
          }}
          onProvidersChanged={() => void actions.providerKeysChanged()}
          onSignOut={() => void actions.signOut()}
          onClose={() => setSettings({ open: false, tab: null })}
          dragRegion={dragRegion}
          windowControls={<WindowControls />}
        />
      )}
    </div>
  );
}
