export interface CoworkStarter {
  title: string;
  subtitle: string;
  prompt: string;
}

export const COWORK_STARTERS: readonly CoworkStarter[] = [
  {
    title: "Draft a launch brief",
    subtitle: "Structured rollout table with readiness checks",
    prompt:
      "Draft a concise launch brief for this project. Include goals, a First-week rollout Markdown table (Day | Action | What to look for), and rollback guidance.",
  },
  {
    title: "Summarize project notes",
    subtitle: "Scan README, docs, and recent commits",
    prompt: "Read the project's README, changelog, and key folders, then summarize current status, open risks, and next steps.",
  },
  {
    title: "Plan an implementation spec",
    subtitle: "Read-only exploration before writing code",
    prompt:
      "Explore the codebase and propose a clear step-by-step implementation plan with affected files and verification criteria.",
  },
  {
    title: "Turn feedback into next steps",
    subtitle: "Prioritized backlog with owners & verification",
    prompt:
      "Review the codebase and organize the top technical improvements into a prioritized table with impact, effort, and verification steps.",
  },
];

export interface BuiltinExtension {
  name: string;
  description: string;
}

export const BUILTIN_EXTENSIONS: readonly BuiltinExtension[] = [
  { name: "zandrel-provider", description: "Connects pi to Zandrel's gateway models and device auth." },
  { name: "zandrel-permissions", description: "Enforces ask / accept-edits / auto approval prompts." },
  { name: "zandrel-plan", description: "Read-only exploration & Cowork planning mode." },
  { name: "zandrel-commands", description: "Slash commands (/usage, /language, /help) & system context." },
  { name: "zandrel-header", description: "Zandrel session identity and header metadata." },
];

export type ToolCategory = "Files" | "Shell" | "Search";

export interface BuiltinTool {
  name: string;
  category: ToolCategory;
  description: string;
}

export const BUILTIN_TOOLS: readonly BuiltinTool[] = [
  { name: "read", category: "Files", description: "Read file contents with line ranges and image inspection." },
  { name: "edit", category: "Files", description: "Targeted exact/fuzzy text replacement with unified diff output." },
  { name: "write", category: "Files", description: "Create new files or rewrite full file contents safely." },
  { name: "bash", category: "Shell", description: "Execute terminal commands gated by Zandrel permission policy." },
  { name: "grep", category: "Search", description: "Fast content search across project files." },
  { name: "find", category: "Search", description: "Glob file discovery respecting ignore rules." },
  { name: "ls", category: "Files", description: "Inspect directory listings inside the workspace." },
];
