// Slash entries: the modes, the built-in commands and the agent's own commands.
import type { Translate } from "../../i18n/types";
import type { SlashCommand } from "../../runtime/types";

export type SlashCategory = "modes" | "commands" | "skills";
export type SlashIcon = "plan" | "mode" | "command" | "skill" | "template";
export type SlashEntry = { id: string; category: SlashCategory; label: string; insert: string; description: string; icon: SlashIcon };
/** One of the agent's own commands, as the conversation lists them. */
export type AgentCommand = SlashCommand;
export type SlashTab = "recent" | "modes" | "skills" | "commands";

export const SLASH_TABS: readonly SlashTab[] = ["recent", "modes", "skills", "commands"];
const RECENT_FALLBACK = 8;

const PERMISSION_MODES: readonly [string, string][] = [
  ["ask", "topbar.perm.ask"],
  ["accept-edits", "topbar.perm.edits"],
  ["auto", "topbar.perm.auto"],
];

const BUILTIN_COMMANDS = ["plan", "permissions", "usage", "language", "byok", "subagent", "branch", "help"] as const;
const isBuiltin = (name: string): name is (typeof BUILTIN_COMMANDS)[number] => (BUILTIN_COMMANDS as readonly string[]).includes(name);

const command = (name: string, description: string, icon: SlashIcon): SlashEntry => ({
  id: `cmd:${name}`,
  category: "commands",
  label: `/${name}`,
  insert: `/${name}`,
  description,
  icon,
});

export function buildSlashEntries(commands: readonly AgentCommand[], planOn: boolean, t: Translate): SlashEntry[] {
  const plan = t("slash.cmd.plan");
  const entries: SlashEntry[] = [
    { id: "mode:plan", category: "modes", label: "/plan", insert: "/plan", description: planOn ? `${plan} · ${t("topbar.planOn")}` : plan, icon: "plan" },
  ];
  for (const [mode, key] of PERMISSION_MODES) {
    const text = `/permissions ${mode}`;
    entries.push({ id: `mode:perm:${mode}`, category: "modes", label: text, insert: text, description: t(key), icon: "mode" });
  }
  const named = new Set<string>();
  for (const name of BUILTIN_COMMANDS) {
    entries.push(command(name, t(`slash.cmd.${name}`), "command"));
    named.add(name);
  }
  for (const cmd of commands) {
    const own = cmd.description ?? "";
    if (cmd.source === "skill") {
      entries.push({ id: `skill:${cmd.name}`, category: "skills", label: `/${cmd.name}`, insert: `/${cmd.name}`, description: own, icon: "skill" });
      continue;
    }
    if ((cmd.source !== "extension" && cmd.source !== "prompt") || named.has(cmd.name)) continue;
    named.add(cmd.name);
    const description = cmd.source === "extension" && isBuiltin(cmd.name) ? t(`slash.cmd.${cmd.name}`) : own;
    entries.push(command(cmd.name, description, cmd.source === "prompt" ? "template" : "command"));
  }
  return entries;
}

export function rankSlashEntries(entries: readonly SlashEntry[], query: string): SlashEntry[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...entries];
  const first: SlashEntry[] = [];
  const second: SlashEntry[] = [];
  for (const entry of entries) {
    const label = entry.label.toLowerCase();
    if (label.startsWith(`/${q}`)) first.push(entry);
    else if (label.includes(q) || entry.description.toLowerCase().includes(q)) second.push(entry);
  }
  return [...first, ...second];
}

/** The text after "/" when the whole text is "/" and non-blank characters; else null. */
export function slashQuery(text: string): string | null {
  return /^\/\S*$/.test(text) ? text.slice(1) : null;
}

/** The rows of the popover for a query (null: none) and the chosen tab. */
export function slashRows(entries: readonly SlashEntry[], query: string, tab: SlashTab, recent: readonly string[]): SlashEntry[] {
  if (query !== "") return rankSlashEntries(entries, query);
  if (tab === "recent") {
    const byId = new Map(entries.map((e) => [e.id, e]));
    const found = recent.flatMap((id) => byId.get(id) ?? []);
    return found.length > 0 ? found : entries.slice(0, RECENT_FALLBACK);
  }
  return entries.filter((e) => e.category === tab);
}
