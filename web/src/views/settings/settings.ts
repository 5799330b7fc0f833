// Pure parts of the settings page: the navigation, the billing address, the
// plan line, the shortcut list and the texts of the providers' errors.
import { formatMediumDate, type UsageInfo } from "../../shared";
import { SHORTCUT_KEYS } from "../../shared/shortcuts";

export type SettingsTab =
  | "profile"
  | "general"
  | "shortcuts"
  | "appearance"
  | "runtime"
  | "models"
  | "memory"
  | "extensions"
  | "git"
  | "index";

export type NavGroup = { title: string; pages: { id: SettingsTab; label: string }[] };

const page = (id: SettingsTab) => ({ id, label: `settings.nav.${id}` });

/** Groups and pages, by dictionary key, in the column's order. */
export const SETTINGS_NAV: readonly NavGroup[] = [
  { title: "settings.group.account", pages: [page("profile"), page("general"), page("shortcuts"), page("appearance")] },
  { title: "settings.group.management", pages: [page("runtime"), page("models"), page("memory")] },
  { title: "settings.group.extensions", pages: [page("extensions")] },
  { title: "settings.group.coding", pages: [page("git"), page("index")] },
];

export const SETTINGS_TABS: readonly SettingsTab[] = SETTINGS_NAV.flatMap((g) => g.pages.map((p) => p.id));

export const isSettingsTab = (value: unknown): value is SettingsTab => (SETTINGS_TABS as readonly unknown[]).includes(value);

/** The groups whose pages' shown labels contain the search; empty groups go. */
export function filterNav(groups: readonly NavGroup[], search: string, label: (key: string) => string): NavGroup[] {
  const needle = search.trim().toLowerCase();
  return groups
    .map((group) => ({ ...group, pages: group.pages.filter((p) => label(p.label).toLowerCase().includes(needle)) }))
    .filter((group) => group.pages.length > 0);
}

export function billingUrl(webUrl: string, language: string): string {
  const base = webUrl.endsWith("/") ? webUrl.slice(0, -1) : webUrl;
  return `${base}${language === "en" ? "" : `/${language}`}/dashboard/billing`;
}

export type TextRef = { key: string; values?: Record<string, unknown> };

export function planLine(usage: UsageInfo, language: string): TextRef {
  const plan = usage.plan;
  if (!plan?.label) return { key: "settings.freePlan" };
  const date = plan.period_end ? formatMediumDate(plan.period_end, language) : "";
  return { key: plan.cancels_at_period_end === true ? "settings.planEnds" : "settings.planRenews", values: { plan: plan.label, date } };
}

export type Shortcut = { name: string; description: string; keys: readonly string[] };

export const NAVIGATION_SHORTCUTS: readonly Shortcut[] = [
  { name: "settings.title", description: "topbar.settings", keys: SHORTCUT_KEYS.settings },
  { name: "sidebar.search", description: "search.title", keys: SHORTCUT_KEYS.search },
  { name: "plus.plan", description: "slash.cmd.plan", keys: SHORTCUT_KEYS.plan },
  { name: "sidebar.back", description: "sidebar.back", keys: SHORTCUT_KEYS.back },
  { name: "sidebar.forward", description: "sidebar.forward", keys: SHORTCUT_KEYS.forward },
];

export function filterShortcuts(list: readonly Shortcut[], search: string, label: (key: string) => string): Shortcut[] {
  const needle = search.trim().toLowerCase();
  return list.filter((s) => [label(s.name), label(s.description), s.keys.join(" ")].some((text) => text.toLowerCase().includes(needle)));
}

/** The text a failed key save or removal shows: two known codes, any other as it came. */
export function providerErrorText(code: string, t: (key: string) => string): string {
  if (code === "bad_input") return t("providers.badInput");
  if (code === "unavailable") return t("providers.unavailable");
  return code;
}

export const DEFAULT_THINKING_LEVELS: readonly string[] = ["off", "low", "medium", "high", "xhigh"];
const KNOWN_LEVELS = new Set(["off", "minimal", "low", "medium", "high", "xhigh", "max"]);

export const thinkingLabel = (level: string, t: (key: string) => string): string => (KNOWN_LEVELS.has(level) ? t(`thinking.${level}`) : level);

export const memoryStoredPath = (agentDir: string | null): string => (agentDir === null ? "~/.zandrel/agent/memory" : `${agentDir}/memory`);
