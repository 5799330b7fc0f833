import { translate } from "../i18n/translate";
import type { Translate } from "../i18n/types";

/** One usage window of the account, as the usage answer gives it. */
export interface UsageLimit {
  used_micros: number;
  limit_micros: number;
  resets_in_seconds: number;
}

export interface UsagePlan {
  label?: string;
  status?: string;
  period_end?: string;
  cancels_at_period_end?: boolean;
}

/** The JSON object of the usage command's answer line, used as it comes. */
export interface UsageInfo {
  plan?: UsagePlan | null;
  account_status?: string;
  limits?: { five_hour?: UsageLimit | null; weekly?: UsageLimit | null } | null;
  error?: { code?: string } | null;
}

export interface UsageSummary {
  leftPct: number | null;
  plan: string | null;
  warn: boolean;
}

// The answer comes from another program: a figure that is not a finite number counts as 0.
function figure(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** Parses the usage answer line; anything but a JSON object gives null. */
export function parseUsageAnswer(line: string): UsageInfo | null {
  try {
    const value: unknown = JSON.parse(line);
    return isObject(value) ? (value as UsageInfo) : null;
  } catch {
    return null;
  }
}

export function needsSignIn(usage: UsageInfo | null | undefined): boolean {
  return usage?.error?.code === "not_signed_in";
}

export function usedPercent(limit: Partial<UsageLimit> | null | undefined): number {
  const max = figure(limit?.limit_micros);
  if (max <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((figure(limit?.used_micros) / max) * 100)));
}

function presentLimits(usage: UsageInfo | null | undefined): UsageLimit[] {
  const limits = usage?.limits;
  if (!isObject(limits)) return [];
  return [limits.five_hour, limits.weekly].filter(isObject) as unknown as UsageLimit[];
}

/** What is left of the tightest present limit, or null without limits. */
export function leftPercent(usage: UsageInfo | null | undefined): number | null {
  const present = presentLimits(usage);
  if (present.length === 0) return null;
  return 100 - Math.max(...present.map(usedPercent));
}

const english: Translate = (key, values) => translate("en", key, values);

/** "2m", "1h 05m" or "1d 1h" for a number of seconds, in the units of the lookup's language. */
export function formatResetTime(seconds: unknown, t: Translate = english): string {
  const minutes = Math.max(1, Math.round(figure(seconds) / 60));
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  if (days > 0) return t("usage.daysHours", { days, hours });
  if (hours > 0) return t("usage.hoursMinutes", { hours, minutes: String(minutes % 60).padStart(2, "0") });
  return t("usage.minutes", { minutes });
}

export function summarizeUsage(usage: UsageInfo | null | undefined): UsageSummary {
  const leftPct = leftPercent(usage);
  const label = usage?.plan?.label;
  return {
    leftPct,
    plan: typeof label === "string" ? label : null,
    warn: usage?.account_status !== "active" || usage?.plan?.status === "past_due" || leftPct === 0,
  };
}
