// The main column under the top bar, by section: the memory page, the module
// pages, the welcome view without an open conversation, or the chat.
import type { AgentRuntime, ConversationActions, RuntimeStore } from "../../runtime";
import type { SessionSummary } from "../../shell/bridge";
import { WelcomeView } from "../../views/messages";
import { MemoryPage } from "../../views/memory/MemoryPage";
import { ModulePages } from "../../views/pages/ModulePages";
import { ChatSection } from "./ChatSection";
import type { ChatView } from "./useChatView";
import type { Conversations } from "./useConversations";
import type { Memory } from "./useMemory";
import type { Modals } from "./useModals";
import type { Modes } from "./useModes";
import type { Navigation } from "./useNavigation";
import type { Project } from "./useProject";
import type { SavedLists } from "./useSavedLists";
import type { SidePanel } from "./useSidePanel";

export type MainAreaProps = {
  store: RuntimeStore;
  actions: ConversationActions;
  runtime: AgentRuntime | undefined;
  navigation: Navigation;
  project: Project;
  sessions: readonly SessionSummary[];
  conversations: Conversations;
  modes: Modes;
  memory: Memory;
  lists: SavedLists;
  modals: Modals;
  side: SidePanel;
  view: ChatView;
  busy: boolean;
  planOn: boolean;
  sendKey: "enter" | "ctrl-enter";
  onPermissionMode: (mode: string) => void;
  onOpenSite: (url: string) => void;
};

export function MainArea(props: MainAreaProps) {
  const { runtime, actions, navigation, project, sessions, conversations, modes, memory, modals } = props;
  const { section } = navigation;
  const folder = project.folder;
  const openFolder = () => void conversations.openFolder();
  const openSession = (s: SessionSummary) => void conversations.openSession(s.path, true);
  const newTask = () => modals.setNewTaskOpen(true);

  if (section === "memory") {
    return (
      <MemoryPage
        memory={memory.state}
        failed={memory.failed}
        project={folder}
        migrated={memory.migrated}
        onAction={memory.call}
        onOpenSettings={() => modals.openSettings("memory")}
        onOpenProject={conversations.openProject}
      />
    );
  }
  if (section !== "chat") {
    const healthy = runtime !== undefined && !runtime.starting && runtime.crashed === null;
    return (
      <ModulePages
        section={section}
        project={folder}
        git={project.git?.branch ?? null}
        recent={project.recent}
        sessions={project.listed}
        planOn={props.planOn}
        busy={props.busy}
        sites={props.lists.sites}
        automations={props.lists.automations}
        capabilities={healthy && folder !== null ? (runtime.chat.capabilities ?? null) : null}
        commands={runtime?.slashCommands ?? []}
        onOpenFolder={openFolder}
        onSelectProject={conversations.openProject}
        onOpenSession={openSession}
        onStartPrompt={(text, options) => conversations.startPrompt(text, options)}
        onSaveSites={props.lists.saveSites}
        onSaveAutomations={props.lists.saveAutomations}
        onOpenSite={props.onOpenSite}
        onRunCommand={(text) => {
          navigation.show("chat");
          void actions.send(text);
        }}
        onTogglePlan={() => void actions.togglePlan()}
      />
    );
  }
  if (folder === null || runtime === undefined) {
    return (
      <WelcomeView
        workspaceMode={modes.workspaceMode}
        project={folder}
        recent={project.recent}
        sessions={folder === null ? [] : sessions}
        onOpenFolder={openFolder}
        onNewTask={newTask}
        onPickRecent={conversations.openProject}
        onUsePrompt={(text) => void conversations.startPrompt(text, {})}
      />
    );
  }
  return (
    <ChatSection
      store={props.store}
      runtime={runtime}
      actions={actions}
      project={folder}
      git={project.git}
      files={project.files}
      recent={project.recent}
      sessions={sessions}
      workspaceMode={modes.workspaceMode}
      permissionMode={modes.permissionMode}
      planOn={props.planOn}
      busy={props.busy}
      sendKey={props.sendKey}
      view={props.view}
      onPermissionMode={props.onPermissionMode}
      onOpenFolder={openFolder}
      onNewTask={newTask}
      onPickRecent={conversations.openProject}
      onOpenSection={navigation.openSection}
      onOpenSession={openSession}
      onInspect={props.side.inspect}
      onOpenChanges={props.side.openChanges}
      onOpenBrowser={props.side.navigate}
      onSettings={() => modals.openSettings()}
    />
  );
}
