// The "chat" section of an open project: the crash banner, the message list
// (or the starting indicator), the to-do panel, the extension widgets and the
// composer of the active conversation.
import { useMemo } from "preact/hooks";
import { useI18n } from "../../i18n/I18nProvider";
import {
  startRuntime,
  type AgentRuntime,
  type ConversationActions,
  type DialogAnswer,
  type ImageList,
  type RuntimeStore,
  type WorkspaceMode,
} from "../../runtime";
import type { GitInfo, SessionSummary } from "../../shell/bridge";
import { Composer } from "../../views/composer";
import { collectChanges, MessageList, TodoPanel } from "../../views/messages";
import { ExtensionWidgets } from "../../views/sidebar/ExtensionWidgets";
import type { Section } from "../../views/sidebar/Sidebar";
import type { InspectorTab } from "../../views/sidepanel";
import { StartingIndicator } from "../StartingIndicator";
import type { ChatView } from "./useChatView";

/** The status an extension sets while it works in the background, shown under the composer. */
const BACKGROUND_STATUS_KEY = "zandrel-background";

export type ChatSectionProps = {
  store: RuntimeStore;
  runtime: AgentRuntime;
  actions: ConversationActions;
  project: string;
  git: GitInfo | null;
  files: readonly string[];
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  workspaceMode: WorkspaceMode;
  permissionMode: string;
  planOn: boolean;
  busy: boolean;
  sendKey: "enter" | "ctrl-enter";
  view: ChatView;
  onPermissionMode: (mode: string) => void;
  onOpenFolder: () => void;
  onNewTask: () => void;
  onPickRecent: (folder: string) => void;
  onOpenSection: (section: Section) => void;
  onOpenSession: (session: SessionSummary) => void;
  onInspect: (tab: InspectorTab, toolId: string | null) => void;
  onOpenChanges: (toolId?: string) => void;
  onOpenBrowser: (address: string) => void;
  onSettings: () => void;
};

export function ChatSection(props: ChatSectionProps) {
  const { t } = useI18n();
  const { runtime, actions, view } = props;
  const { chat } = runtime;
  const reason = runtime.crashed;
  const changes = useMemo(() => collectChanges(chat.items), [chat.items]);
  const send = (text: string, images?: ImageList) => actions.send(text, images);
  return (
    <>
      {reason !== null && (
        <div class="banner-wrap">
          <div class="banner" role="alert">
            <span>{reason === "" ? t("workspace.agentStopped") : `${t("workspace.agentStopped")} ${reason}`}</span>
            <button type="button" class="btn" onClick={() => void startRuntime(props.store, runtime, runtime.sessionFile)}>
              {t("workspace.restart")}
            </button>
          </div>
        </div>
      )}
      {runtime.starting && chat.items.length === 0 ? (
        <StartingIndicator label={t("workspace.startingAgent")} />
      ) : (
        <MessageList
          workspaceMode={props.workspaceMode}
          items={chat.items}
          running={chat.running}
          project={props.project}
          recent={props.recent}
          sessions={props.sessions}
          scrollSignal={view.scrollSignal}
          canBranch={!props.busy && reason === null}
          dialogs={chat.dialogs}
          shell={chat.capabilities?.shell === "powershell" ? "powershell" : "bash"}
          onBranch={(id) => void actions.branch(id)}
          onAtBottomChange={view.setAtBottom}
          onOpenFolder={props.onOpenFolder}
          onNewTask={props.onNewTask}
          onPickRecent={props.onPickRecent}
          onUsePrompt={(text) => void send(text)}
          onInspect={(tab, toolId) => props.onInspect(tab as InspectorTab, toolId || null)}
          onReuseText={(text) => view.reuse(text)}
          onAnswer={(id, answer) => actions.answerDialog(id, answer as DialogAnswer)}
          onOpenBrowser={props.onOpenBrowser}
          onStopShell={() => void actions.stopUserCommand()}
        />
      )}
      <TodoPanel todos={chat.todos} />
      <ExtensionWidgets widgets={chat.widgets} placement="above" />
      <Composer
        project={props.project}
        git={props.git}
        projectFiles={props.files}
        sessions={props.sessions}
        commands={runtime.slashCommands}
        workspaceMode={props.workspaceMode}
        planOn={props.planOn}
        hasMessages={chat.items.length > 0}
        atBottom={view.atBottom}
        changes={changes}
        contextStats={runtime.contextStats}
        models={runtime.models}
        model={runtime.model ?? null}
        thinkingLevel={runtime.thinkingLevel}
        thinkingLevels={runtime.thinkingLevels}
        mode={props.permissionMode}
        running={chat.running}
        compacting={chat.compacting}
        queued={chat.queued}
        backgroundStatus={chat.status[BACKGROUND_STATUS_KEY]}
        disabled={runtime.starting || reason !== null}
        sendKey={props.sendKey}
        externalDraft={view.draft}
        onDraftApplied={view.draftApplied}
        onSend={send}
        onStop={() => void actions.stop()}
        onModel={(model) => void actions.chooseModel(model)}
        onThinkingLevel={(level) => void actions.chooseThinkingLevel(level)}
        onMode={props.onPermissionMode}
        onTogglePlan={() => void actions.togglePlan()}
        onCompact={() => void actions.compact()}
        onOpenSection={(name) => props.onOpenSection(name as Section)}
        onOpenSession={props.onOpenSession}
        onOpenChanges={props.onOpenChanges}
        onScrollBottom={view.scrollToBottom}
        onChangeFolder={props.onOpenFolder}
        onSettings={props.onSettings}
        onSteerQueued={(i) => void actions.steerQueued(i)}
        onEditQueued={(i) => void actions.editQueued(i)}
        onCancelQueued={(i) => void actions.cancelQueued(i)}
      />
      <ExtensionWidgets widgets={chat.widgets} placement="below" />
    </>
  );
}
