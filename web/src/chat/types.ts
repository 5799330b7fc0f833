// The page's record of one conversation, as it shows it.

export type ImageBlock = { type: "image"; data: string; mimeType: string };

export type ToolStatus = "pending" | "running" | "done" | "error";

export type TextBlock = { kind: "text"; text: string };
export type ThinkingBlock = { kind: "thinking"; text: string };
export type ToolBlock = {
  kind: "tool";
  id: string;
  name: string;
  args: Record<string, unknown>;
  status: ToolStatus;
  output?: string;
  diff?: string;
};
export type ContentBlock = TextBlock | ThinkingBlock | ToolBlock;

export type NoticeLevel = "info" | "warning" | "error";
export type ShellStatus = "running" | "done" | "failed" | "cancelled";
export type CompactionStatus = "running" | "done" | "failed" | "aborted";
export type CompactionReason = "manual" | "threshold" | "overflow" | "unknown";

export type UserItem = { kind: "user"; id: string; text: string; images?: ImageBlock[] };
export type AssistantItem = {
  kind: "assistant";
  id: string;
  blocks: ContentBlock[];
  streaming: boolean;
  review?: true;
  aborted?: true;
  error?: string;
};
export type NoticeItem = { kind: "notice"; id: string; level: NoticeLevel; text: string };
export type ShellItem = {
  kind: "shell";
  id: string;
  command: string;
  status: ShellStatus;
  output: string;
  exitCode?: number;
  truncated?: true;
  excludeFromContext?: true;
};
export type CompactionItem = {
  kind: "compaction";
  id: string;
  status: CompactionStatus;
  reason: CompactionReason;
  tokensBefore?: number;
  tokensAfter?: number;
  error?: string;
};
export type ChatItem = UserItem | AssistantItem | NoticeItem | ShellItem | CompactionItem;

export type QueuedMessage = { kind: "steer" | "followUp"; text: string };

export type TodoStatus = "pending" | "in_progress" | "completed" | "cancelled";
export type TodoPriority = "high" | "medium" | "low";
export type TodoItem = { content: string; status: TodoStatus; priority: TodoPriority };

export type WidgetSpec = { lines: string[]; placement: "below" | "above" };

export type PermissionMeta = {
  toolCallId: string;
  tool: string;
  why: string;
  call: string;
  parentToolCallId?: string;
  choices: { once: string; session?: string; deny: string };
};

export type QuestionOption = { label: string; description?: string };
export type QuestionMeta = {
  toolCallId: string;
  index: number;
  total: number;
  header: string;
  question: string;
  options: QuestionOption[];
  multiple: boolean;
  custom: boolean;
  parentToolCallId?: string;
};

export type DialogMethod = "select" | "confirm" | "input" | "editor";
export type DialogRequest = {
  id: string;
  method: DialogMethod;
  title: string;
  message?: string;
  options?: string[];
  placeholder?: string;
  prefill?: string;
  timeout?: number;
  permission?: PermissionMeta;
  question?: QuestionMeta;
};

export type AgentTool = { name: string; description: string; active: boolean; source: string };
export type McpServer = { name: string; tools: number; status: "connecting" | "connected" };
export type AgentCapabilities = {
  platform: string;
  shell: "powershell" | "bash";
  tools: AgentTool[];
  mcp: McpServer[];
};

export type ChatState = {
  items: ChatItem[];
  running: boolean;
  compacting: boolean;
  queued: QueuedMessage[];
  dialogs: DialogRequest[];
  status: Record<string, string>;
  widgets: Record<string, WidgetSpec>;
  todos: TodoItem[];
  nextId: number;
  capabilities?: AgentCapabilities;
  permissionMeta?: PermissionMeta;
  questionMeta?: QuestionMeta;
  reviewing?: boolean;
  sessionName?: string;
  editorText?: { n: number; text: string };
};

/** One agent record as the client hands it on: any JSON object. */
export type AgentRecord = Record<string, unknown>;

export type ChatAction =
  | { type: "reset" }
  | { type: "load"; messages: unknown }
  | { type: "dialog_done"; id: string }
  | { type: "notice"; level: NoticeLevel; text: string }
  | { type: "stopped" }
  | { type: "shell_start"; id: string; command: string; excludeFromContext?: boolean }
  | {
      type: "shell_end";
      id: string;
      result: { output?: unknown; exitCode?: unknown; cancelled?: unknown; truncated?: unknown };
    }
  | { type: "shell_failed"; id: string; message: string }
  | { type: "record"; rec: AgentRecord };
