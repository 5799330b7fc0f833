// Short texts that describe a tool call, for timelines, panels and the change summary.
import { baseName } from "../../shared/paths";

const SUMMARY_LIMIT = 160;
const PILL_LIMIT = 48;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
const isText = (value: unknown): value is string => typeof value === "string";

/** Where the first `count` characters end; a surrogate pair counts as one, so none is split. */
function characterEnd(text: string, count: number): number {
  let end = 0;
  for (let n = 0; n < count && end < text.length; n += 1) {
    const unit = text.charCodeAt(end);
    end += unit >= 0xd800 && unit <= 0xdbff && end + 1 < text.length ? 2 : 1;
  }
  return end;
}

/** A text of more than `limit` characters becomes its first limit-1 characters and "…". */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit || characterEnd(text, limit) >= text.length) return text;
  return `${text.slice(0, characterEnd(text, limit - 1))}…`;
}

function questionSummary(questions: unknown): string {
  const list = Array.isArray(questions) ? questions : [];
  const first: unknown = list[0];
  if (first === undefined) return "";
  let head = "";
  if (isRecord(first)) {
    if (isText(first.header) && first.header.trim() !== "") head = first.header.trim();
    else if (isText(first.question)) head = first.question.trim();
  }
  return list.length > 1 ? `${head} +${list.length - 1}` : head;
}

function compactJson(args: unknown): string {
  let text: string;
  try {
    text = JSON.stringify(args) ?? "";
  } catch {
    text = "";
  }
  if (text === "{}") return "";
  return cutText(text, SUMMARY_LIMIT);
}

export function summarizeToolCall(name: string, args: Record<string, unknown>): string {
  if (name === "background_wait" && isText(args.id)) return args.id;
  if (name === "memory") {
    const value = args.action === "forget" ? args.id : args.text;
    return isText(value) ? collapse(value) : "";
  }
  if (name === "subagent") {
    if (isText(args.description) && args.description.trim() !== "") return collapse(args.description);
    return isText(args.task) ? collapse(args.task) : "";
  }
  if (name === "question") return questionSummary(args.questions);
  if (name === "todowrite") {
    const todos = Array.isArray(args.todos) ? (args.todos as unknown[]) : [];
    if (todos.length === 0) return "";
    const done = todos.filter((todo) => isRecord(todo) && todo.status === "completed").length;
    return `${done}/${todos.length}`;
  }
  if (isText(args.command)) return args.command;
  if (isText(args.pattern)) return isText(args.path) ? `${args.pattern} (${args.path})` : args.pattern;
  if (isText(args.path)) return args.path;
  if (isText(args.file_path)) return args.file_path;
  return compactJson(args);
}

const ACTION_KEYS: Record<string, string> = {
  write: "timeline.writeFile",
  edit: "timeline.editFile",
  read: "timeline.readFile",
  bash: "timeline.runCmd",
  powershell: "timeline.runCmd",
  browser_open: "timeline.browserOpen",
  background_wait: "timeline.waitBackground",
  subagent: "timeline.subagent",
  memory: "timeline.memory",
  question: "timeline.question",
  todowrite: "timeline.todoWrite",
  todoread: "timeline.todoRead",
};

/** The dictionary key of a tool's action label, or null when the tool shows its own name. */
export function toolActionKey(name: string): string | null {
  return Object.hasOwn(ACTION_KEYS, name) ? (ACTION_KEYS[name] ?? null) : null;
}

const FILE_TOOLS = new Set(["write", "edit", "read"]);

/** The pill beside a tool step: the file name for file tools, else the summary, cut to fit. */
export function toolPill(name: string, summary: string): string {
  const text = FILE_TOOLS.has(name) && summary !== "" ? baseName(summary) : summary;
  return cutText(text, PILL_LIMIT);
}

/** The exit code that a failed command reports at the very end of its output. */
export function exitCodeFromOutput(output: string | undefined): number | undefined {
  const match = /Command exited with code (-?\d+)\s*$/.exec(output ?? "");
  return match?.[1] === undefined ? undefined : Number(match[1]);
}

export const shellLabel = (shell: string) => (shell === "powershell" ? "PowerShell" : "bash");
export const shellPromptSymbol = (shell: string) => (shell === "powershell" ? "PS>" : "$");

/** Whether a path names an HTML page (any case; a query or fragment ignored). */
export function isHtmlPath(path: string): boolean {
  return /\.html?$/i.test(path.replace(/[?#].*$/, ""));
}
