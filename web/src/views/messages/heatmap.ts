// The welcome screen's activity map: 252 days, 36 columns of 7.
export const HEATMAP_DAYS = 252;
const DAY_ROWS = 7;

export type HeatCell = { date: Date; count: number; level: 0 | 1 | 2 | 3 };
export type HeatMonth = { column: number; label: string };

function levelOf(count: number): HeatCell["level"] {
  if (count === 0) return 0;
  if (count === 1) return 1;
  return count <= 3 ? 2 : 3;
}

const dayKey = (d: Date) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

/** Cells in day order from today's local midnight minus 251 days; the grid fills column by column. */
export function activityCells(modifiedMs: readonly unknown[], now: Date): HeatCell[] {
  const counts = new Map<string, number>();
  for (const ms of modifiedMs) {
    if (typeof ms !== "number" || !Number.isFinite(ms)) continue;
    const day = new Date(ms);
    if (Number.isNaN(day.getTime())) continue;
    counts.set(dayKey(day), (counts.get(dayKey(day)) ?? 0) + 1);
  }
  const cells: HeatCell[] = [];
  for (let i = 0; i < HEATMAP_DAYS; i += 1) {
    // Calendar arithmetic on local dates keeps daylight-saving days whole.
    const date = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (HEATMAP_DAYS - 1) + i);
    const count = counts.get(dayKey(date)) ?? 0;
    cells.push({ date, count, level: levelOf(count) });
  }
  return cells;
}

/** A month label above each column whose first day opens a month not yet labelled. */
export function activityMonths(cells: readonly HeatCell[], language: string): HeatMonth[] {
  const format = new Intl.DateTimeFormat(language, { month: "short" });
  const months: HeatMonth[] = [];
  let last = -1;
  for (let i = 0; i < cells.length; i += DAY_ROWS) {
    const cell = cells[i];
    if (cell === undefined) break;
    const month = cell.date.getFullYear() * 12 + cell.date.getMonth();
    if (month !== last) {
      months.push({ column: Math.floor(i / DAY_ROWS), label: format.format(cell.date) });
      last = month;
    }
  }
  return months;
}

/** The labels with room for their text: one whose next label follows within `room` columns is left out. */
export function spacedMonths(months: readonly HeatMonth[], room = 3): HeatMonth[] {
  return months.filter((m, i) => {
    const next = months[i + 1];
    return next === undefined || next.column - m.column >= room;
  });
}
