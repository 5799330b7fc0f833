// Stand-ins for the views that are not built yet. Each takes the props the
// workspace hands the real view, so the real one drops in by name.
import { useEffect, useState } from "preact/hooks";
import type { AgentCapabilities, ChatItem, DialogRequest, TodoItem } from "../chat/types";
import { useI18n } from "../i18n/I18nProvider";
import type { Automation, Site } from "../appearance/lists";
import type { GitInfo, SessionSummary } from "../shell/bridge";
import { baseName } from "../shared/paths";
import type { Section } from "../views/sidebar/Sidebar";
import type { BrowserHistory } from "./workspace/browser";

export type ExternalDraft = { id: number; text: string; images?: unknown[] };

function Pending({ name, children }: { name: string; children?: preact.ComponentChildren }) {
  return (
    <div class="module-empty-card" data-placeholder={name}>
      {children}
    </div>
  );
}

export type MessageListProps = {
  items: readonly ChatItem[];
  dialogs: readonly DialogRequest[];
  running: boolean;
  canBranch: boolean;
  shell: "powershell" | "bash";
  scrollSignal: number;
  onAtBottom: (atBottom: boolean) => void;
  onAnswer: (dialogId: string, answer: unknown) => void;
  onInspect: (tab: string, toolId?: string) => void;
  onReuse: (text: string, images?: unknown[]) => void;
  onBranch: (itemId: string) => void;
  onStopShell: () => void;
};

function itemText(item: ChatItem): string {
  switch (item.kind) {
    case "user":
      return item.text;
    case "assistant":
      return item.blocks.map((b) => (b.kind === "text" ? b.text : "")).join("");
    case "notice":
      return item.text;
    default:
      return "";
  }
}

export function MessageListPlaceholder({ items }: MessageListProps) {
  return (
    <div class="messages" data-placeholder="MessageList">
      <div class="messages-inner">
        {items.map((item) => {
          const text = itemText(item);
          if (text === "") return null;
          const mine = item.kind === "user";
          return (
            <div key={item.id} class={mine ? "msg msg-user" : "msg msg-assistant"}>
              {mine ? <div class="user-text">{text}</div> : <div class="md">{text}</div>}
            </div>
          );
        })}
      </div>
    </div>
  );
}

export type ComposerProps = {
  disabled: boolean;
  running: boolean;
  sendKey: string;
  externalDraft: ExternalDraft | null;
  git: GitInfo | null;
  files: readonly string[];
  onSend: (text: string) => void;
  onStop: () => void;
  onScrollToBottom: () => void;
};

export function ComposerPlaceholder(props: ComposerProps) {
  const { t } = useI18n();
  const [text, setText] = useState("");
  useEffect(() => {
    if (props.externalDraft) setText((current) => current + props.externalDraft!.text);
  }, [props.externalDraft?.id]);
  const send = () => {
    if (text.trim() === "" || props.disabled) return;
    props.onSend(text);
    setText("");
  };
  return (
    <div class="composer-wrap" data-placeholder="Composer">
      <div class="composer">
        <textarea
          rows={2}
          value={text}
          placeholder={t("chat.placeholder")}
          disabled={props.disabled}
          onInput={(e) => setText((e.target as HTMLTextAreaElement).value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        <div class="composer-bar">
          <div class="composer-right">
            {props.running ? (
              <button type="button" class="stop-btn" aria-label={t("chat.stop")} onClick={props.onStop} />
            ) : (
              <button type="button" class="send-btn" aria-label={t("chat.send")} disabled={props.disabled} onClick={send} />
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

export function TodoPanelPlaceholder(_: { todos: readonly TodoItem[] }) {
  return null;
}

export type WelcomeProps = {
  project: string | null;
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  onOpenFolder: () => void;
  onPickFolder: (folder: string) => void;
  onNewTask: () => void;
  onSend: (text: string) => void;
};

export function WelcomePlaceholder(props: WelcomeProps) {
  const { t } = useI18n();
  return (
    <div class="welcome" data-placeholder="Welcome">
      <div class="welcome-actions">
        <div class="welcome-actions-row">
          <button type="button" class="btn btn-primary welcome-open-btn" onClick={props.onOpenFolder}>
            {t("workspace.openFolder")}
          </button>
        </div>
        <div class="welcome-recent-chips">
          {props.recent.map((folder) => (
            <button type="button" class="welcome-chip" key={folder} title={folder} onClick={() => props.onPickFolder(folder)}>
              {baseName(folder)}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

export type SidePanelProps = {
  tab: string;
  items: readonly ChatItem[];
  projectName: string;
  selectedToolId: string | null;
  expanded: boolean;
  browser: BrowserHistory;
  browserBusy: boolean;
  browserError: string | null;
  onTab: (tab: string) => void;
  onSelectTool: (id: string | null) => void;
  onToggleExpanded: () => void;
  onClose: () => void;
  onCommitOrPush: () => void;
  onNavigate: (address: string) => void;
  onBack: () => void;
  onForward: () => void;
  onOpenExternal: (url: string) => void;
};

export function SidePanelPlaceholder(props: SidePanelProps) {
  const entry = props.browser.entries[props.browser.index];
  return (
    <aside class="inspector" data-placeholder="SidePanel">
      <div class="inspector-head">
        <span class="inspector-tab">{props.tab}</span>
        <button type="button" class="icon-btn" aria-label="close" onClick={props.onClose}>
          ×
        </button>
      </div>
      <div class="inspector-body">
        {props.browserError && <div class="note note-error">{props.browserError}</div>}
        {props.tab === "browser" && entry && <iframe class="browser-frame" src={entry.url} sandbox="allow-scripts allow-forms" />}
      </div>
    </aside>
  );
}

export type ModulePagesProps = {
  section: Exclude<Section, "chat" | "memory">;
  project: string | null;
  capabilities: AgentCapabilities | null;
  busy: boolean;
  onRunCommand: (text: string) => void;
  onStartPrompt: (text: string, options: { cowork?: boolean; plan?: boolean }) => void;
  onPickFolder: (folder: string) => void;
  onOpenFolder: () => void;
  sites: readonly Site[];
  automations: readonly Automation[];
  onSaveSites: (sites: Site[]) => void;
  onSaveAutomations: (automations: Automation[]) => void;
  onOpenSite: (url: string) => void;
};

export function ModulePagesPlaceholder(props: ModulePagesProps) {
  const { t } = useI18n();
  return (
    <div class="module-page">
      <Pending name="ModulePages">{t(`sidebar.${props.section}`)}</Pending>
    </div>
  );
}

export function MemoryPagePlaceholder(_: { memory: unknown; failed: boolean; project: string | null; migrated: number }) {
  const { t } = useI18n();
  return (
    <div class="memory-page">
      <Pending name="MemoryPage">{t("sidebar.memory")}</Pending>
    </div>
  );
}

export type SettingsProps = {
  tab: string | null;
  onClose: () => void;
  onSignOut: () => void;
  onLanguage: (code: string) => void;
  onPermissionMode: (mode: string) => void;
};

export function SettingsPlaceholder(props: SettingsProps) {
  const { t } = useI18n();
  return (
    <div class="overlay" data-placeholder="Settings" onClick={props.onClose}>
      <div class="modal" onClick={(e) => e.stopPropagation()}>
        <div class="modal-head">{t("settings.title")}</div>
        <div class="modal-actions">
          <button type="button" class="btn" onClick={props.onClose}>
            {t("signin.cancel")}
          </button>
        </div>
      </div>
    </div>
  );
}

export function ModalPlaceholder(props: { name: string; onClose: () => void }) {
  return (
    <div class="overlay" data-placeholder={props.name} onClick={props.onClose}>
      <div class="modal" onClick={(e) => e.stopPropagation()}>
        <Pending name={props.name} />
      </div>
    </div>
  );
}

