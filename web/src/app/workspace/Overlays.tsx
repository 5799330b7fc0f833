// What opens over the workspace: the new-task modal, the search and the
// settings page.
import type { Theme, UiPrefs } from "../../appearance/prefs";
import type { Automation, Site } from "../../appearance/lists";
import type { AgentRuntime, ConversationActions } from "../../runtime";
import type { AppInfo, GitInfo, SessionSummary } from "../../shell/bridge";
import { dragRegion } from "../../shared/titlebar";
import type { UsageInfo } from "../../shared/usage";
import { NewTaskModal } from "../../views/pages/NewTaskModal";
import { SearchModal } from "../../views/pages/SearchModal";
import type { StartPromptOptions } from "../../views/pages/types";
import { SettingsPage } from "../../views/settings/SettingsPage";
import { canCheckForUpdate, updateStatusText } from "../update";
import type { Updater } from "../useUpdater";
import { WindowControls } from "../WindowControls";
import type { Memory } from "./useMemory";
import type { Modals } from "./useModals";

export type OverlaysProps = {
  info: AppInfo;
  updater: Updater;
  theme: Theme;
  uiPrefs: UiPrefs;
  onTheme: (theme: Theme) => void;
  onUiPrefs: (part: Partial<UiPrefs>) => void;
  modals: Modals;
  runtime: AgentRuntime | undefined;
  actions: ConversationActions;
  project: string | null;
  git: GitInfo | null;
  files: readonly string[];
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  memory: Memory;
  usage: UsageInfo | null;
  sites: readonly Site[];
  automations: readonly Automation[];
  permissionMode: string;
  onPermissionMode: (mode: string) => void;
  onPickFolder: (folder: string) => void;
  onOpenSession: (session: SessionSummary) => void;
  onOpenMemory: () => void;
  onStartPrompt: (text: string, options: StartPromptOptions) => void;
  onOpenSite: (url: string) => void;
};

export function Overlays(props: OverlaysProps) {
  const { modals, runtime, actions, memory, updater } = props;
  return (
    <>
      {modals.newTaskOpen && (
        <NewTaskModal recent={props.recent} onSelectProject={props.onPickFolder} onClose={() => modals.setNewTaskOpen(false)} />
      )}
      {modals.searchOpen && (
        <SearchModal
          recent={props.recent}
          sessions={props.sessions}
          memory={memory.state}
          automations={props.automations}
          sites={props.sites}
          onPickFolder={props.onPickFolder}
          onPickSession={props.onOpenSession}
          onOpenMemory={props.onOpenMemory}
          onRunAutomation={(a) => props.onStartPrompt(a.prompt, { cowork: a.mode === "cowork" })}
          onOpenSite={props.onOpenSite}
          onClose={() => modals.setSearchOpen(false)}
        />
      )}
      {modals.settings.open && (
        <SettingsPage
          version={props.info.version}
          updater={{
            status: updateStatusText(updater.state),
            checking: updater.state.phase === "checking",
            canCheck: canCheckForUpdate(updater.state),
            onCheck: () => void updater.check(),
          }}
          agentDir={props.info.agent_dir}
          webUrl={props.info.web_url}
          usage={props.usage}
          project={props.project}
          git={props.git}
          projectFilesCount={props.files.length}
          memory={memory.state}
          initialTab={modals.settings.tab}
          models={runtime?.models ?? []}
          model={runtime?.model ?? null}
          mode={props.permissionMode}
          thinkingLevel={runtime?.thinkingLevel ?? null}
          thinkingLevels={runtime?.thinkingLevels ?? []}
          theme={props.theme}
          uiPrefs={props.uiPrefs}
          onTheme={props.onTheme}
          onUiPrefs={props.onUiPrefs}
          onLanguage={(code) => void actions.language(code)}
          onMode={props.onPermissionMode}
          onModel={(model) => void actions.chooseModel(model)}
          onThinkingLevel={(level) => void actions.chooseThinkingLevel(level)}
          onMemory={memory.call}
          onOpenMemory={() => {
            modals.closeSettings();
            props.onOpenMemory();
          }}
          onProvidersChanged={() => void actions.providerKeysChanged()}
          onSignOut={() => void actions.signOut()}
          onClose={modals.closeSettings}
          dragRegion={dragRegion}
          windowControls={<WindowControls />}
        />
      )}
    </>
  );
}
