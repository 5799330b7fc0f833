function readableDate(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The date in the medium style of the language; "" when it is not a readable date. */
export function formatMediumDate(value: string | number | Date | null | undefined, language: string): string {
  const date = readableDate(value);
  if (!date) return "";
  try {
    return new Intl.DateTimeFormat(language, { dateStyle: "medium" }).format(date);
  } catch {
    return new Intl.DateTimeFormat("en", { dateStyle: "medium" }).format(date);
  }
}

function relativeFormat(language: string): Intl.RelativeTimeFormat {
  try {
    return new Intl.RelativeTimeFormat(language, { numeric: "auto" });
  } catch {
    return new Intl.RelativeTimeFormat("en", { numeric: "auto" });
  }
}

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const MONTH = 30 * DAY;

/** "now", "5 minutes ago", "yesterday", "in 2 hours", or the medium date beyond 30 days. */
export function formatRelativeTime(ms: number, now: number, language: string): string {
  if (!Number.isFinite(ms) || !Number.isFinite(now)) return "";
  const d = Math.round((ms - now) / 1000);
  const a = Math.abs(d);
  const rtf = relativeFormat(language);
  if (a < MINUTE) return rtf.format(0, "second");
  if (a < HOUR) return rtf.format(Math.round(d / MINUTE), "minute");
  if (a < DAY) return rtf.format(Math.round(d / HOUR), "hour");
  if (a < MONTH) return rtf.format(Math.round(d / DAY), "day");
  return formatMediumDate(ms, language);
}
