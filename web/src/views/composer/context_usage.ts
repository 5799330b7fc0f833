// The context meter's figures.
import type { ContextStats } from "../../runtime/types";

export function formatContextWindow(size: number | undefined | null): string {
  if (size === undefined || size === null || !Number.isFinite(size) || size <= 0) return "128K";
  if (size >= 1_000_000) {
    const millions = size / 1_000_000;
    return `${Number.isInteger(millions) ? millions : millions.toFixed(1)}M`;
  }
  return `${Math.round(size / 1000)}K`;
}

/** The conversation's context percentage, rounded and kept to 0..100; 0 when unknown. */
export function contextPercent(stats: ContextStats | null | undefined): number {
  const p: unknown = stats?.percent;
  if (typeof p !== "number" || !Number.isFinite(p)) return 0;
  return Math.min(100, Math.max(0, Math.round(p)));
}

export type ContextSplit = { system: number; tools: number; skills: number; other: number; messages: number };

/** An estimate of where the context goes, from the percentage alone. */
export function contextSplit(p: number, hasSkills: boolean): ContextSplit {
  const system = p > 0 ? Math.min(p, 2) : 0;
  const tools = p > 2 ? Math.min(p - system, Math.max(3, Math.round(p * 0.12))) : 0;
  const skills = p > 0 && hasSkills ? Math.min(1, Math.max(0, p - system - tools)) : 0;
  const other = p > 10 ? Math.min(7, Math.round(p * 0.08)) : 0;
  const messages = Math.max(0, p - system - tools - skills - other);
  return { system, tools, skills, other, messages };
}
