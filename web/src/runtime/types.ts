// The page's record of one open conversation, and what the workspace shell
// hands the runtime operations.
import type { AgentRpcClient } from "../agent/rpc";
import type { ImagePart } from "../agent/requests";
import type { AgentTransport } from "../shell/transport";
import type { ChatState } from "../chat/types";
import type { ModelInfo } from "../shared/models";

export type ImageList = ImagePart[];

export type PendingSend = { text: string; images?: ImageList };

/**
 * The images of one message in the agent's queue. The agent reports its queue
 * as texts only, so the record follows its entry through those reports.
 */
export type QueuedImageRecord = {
  id: number;
  kind: "steer" | "followUp";
  /** The text as the agent holds it (with the Cowork prefix). */
  text: string;
  images: ImageList;
  /** The agent has reported the entry at least once. */
  seen: boolean;
};

export type ContextStats = {
  tokens: number;
  contextWindow: number;
  percent: number;
  toolCalls: number;
  totalMessages: number;
};

export type SlashCommand = { name: string; description: string; source: string };

export type SendBehaviour = "auto" | "steer";

export type WorkspaceMode = "coding" | "cowork";

/**
 * One open conversation. Deliberately mutable and kept outside the view state,
 * so that streamed records do not rebuild the runtime map; `chat` itself is
 * only ever replaced, through `dispatchToRuntime`.
 */
export type AgentRuntime = {
  id: string;
  project: string;
  sessionFile?: string;
  draft: boolean;
  client: AgentRpcClient;
  chat: ChatState;
  models: ModelInfo[];
  model?: ModelInfo;
  thinkingLevel: string;
  thinkingLevels: string[];
  contextStats: ContextStats | null;
  slashCommands: SlashCommand[];
  starting: boolean;
  crashed: string | null;
  pendingSends: PendingSend[];
  /** One record per queued message that carries images, in the order they went to the agent. */
  queuedImages: QueuedImageRecord[];
};

/** The latest values of the shell, refreshed on every draw and read by every asynchronous step. */
export type LatestValues = {
  project: string | null;
  permissionMode: string;
  language: string;
  workspaceMode: WorkspaceMode;
};

/** What the workspace shell does for the runtimes. Every member is called, never awaited. */
export type RuntimeHost = {
  /** Draw again (raise the shell's version counter). */
  draw(): void;
  refreshUsage(): void;
  /** The memory "list" call. */
  refreshMemory(): void;
  refreshSessions(project: string): void;
  refreshGitAndFiles(project: string): void;
  /** In-app browser: open a project page. */
  openBrowserPage(path: string): void;
  /** In-app browser: navigate to an address. */
  navigateBrowser(url: string): void;
  /** Push {"chat", sessionPath} on the navigation history. */
  pushChatHistory(sessionPath: string): void;
  /** The conversation title of a runtime (session name, listed title or first message), if any. */
  conversationTitle(runtime: AgentRuntime): string | undefined;
  /** The shown permission mode (a "/permissions MODE" message changes it like the picker). */
  permissionModeChanged(mode: string): void;
  /** The composer's reuse action: append this text and these images to the draft. */
  reuse(text: string, images?: ImageList): void;
  /** The interface language changes. */
  onLanguage(code: string): void;
  /** The sign-in screen takes over. */
  onSignedOut(): void;
};

/** The native calls the runtimes make outside their own agent (replaceable in tests). */
export type RuntimeNative = {
  createTransport(id: string): AgentTransport;
  setPrefs(prefs: { language: string | null; permissionMode: string | null }): Promise<unknown>;
  signOut(language: string | null): Promise<unknown>;
};
