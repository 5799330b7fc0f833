import { describe, expect, it } from "vitest";
import { translate } from "../i18n/translate";
import { formatResetTime, leftPercent, needsSignIn, parseUsageAnswer, summarizeUsage, usedPercent, type UsageInfo } from "./usage";
import { filterModels, groupModelsByProvider, isCurrentModel, isLockedModel, modelDisplayName, providerLabel, type ModelInfo } from "./models";
import { baseName, fileExtension } from "./paths";
import { formatMediumDate, formatRelativeTime } from "./time";

const limit = (used: unknown, max: unknown) => ({ used_micros: used, limit_micros: max, resets_in_seconds: 60 }) as never;

describe("usage figures", () => {
  it.each([
    [1, 3, 33],
    [150, 100, 100],
    [2, 3, 67],
    [0, 0, 0],
    [5, -1, 0],
    ["40", "100", 40],
    [null, 100, 0],
    ["x", 100, 0],
  ])("usedPercent %s of %s is %s", (used, max, expected) => {
    expect(usedPercent(limit(used, max))).toBe(expected);
  });

  const active = { account_status: "active" };
  it.each<{ name: string; usage: UsageInfo | null; expected: ReturnType<typeof summarizeUsage> }>([
    {
      name: "the tightest limit decides",
      usage: { ...active, plan: { label: "Pro" }, limits: { five_hour: limit(40, 100), weekly: limit(75, 100) } },
      expected: { leftPct: 25, plan: "Pro", warn: false },
    },
    { name: "no limits", usage: { ...active, limits: {} }, expected: { leftPct: null, plan: null, warn: false } },
    { name: "null limits", usage: { ...active, limits: { five_hour: null, weekly: null } }, expected: { leftPct: null, plan: null, warn: false } },
    { name: "a used-up limit", usage: { ...active, limits: { weekly: limit(100, 100) } }, expected: { leftPct: 0, plan: null, warn: true } },
    { name: "no account status", usage: { limits: { weekly: limit(1, 100) } }, expected: { leftPct: 99, plan: null, warn: true } },
    { name: "suspended account", usage: { account_status: "suspended" }, expected: { leftPct: null, plan: null, warn: true } },
    { name: "payment past due", usage: { ...active, plan: { label: "Pro", status: "past_due" } }, expected: { leftPct: null, plan: "Pro", warn: true } },
    { name: "no answer", usage: null, expected: { leftPct: null, plan: null, warn: true } },
  ])("summarizeUsage: $name", ({ usage, expected }) => {
    expect(summarizeUsage(usage)).toEqual(expected);
  });

  it("reads the answer line and the sign-in error", () => {
    expect(parseUsageAnswer('{"error":{"code":"not_signed_in"}}')).toEqual({ error: { code: "not_signed_in" } });
    expect(needsSignIn(parseUsageAnswer('{"error":{"code":"not_signed_in"}}'))).toBe(true);
    expect(needsSignIn(parseUsageAnswer('{"account_status":"active"}'))).toBe(false);
    expect(parseUsageAnswer("[1]")).toBeNull();
    expect(parseUsageAnswer("nope")).toBeNull();
    expect(leftPercent(parseUsageAnswer('{"limits":"x"}'))).toBeNull();
  });

  it.each([
    [0, "1m"],
    [90, "2m"],
    [3599, "1h 00m"],
    [3600, "1h 00m"],
    [3900, "1h 05m"],
    [86_400, "1d 0h"],
    [90_000, "1d 1h"],
    [-50, "1m"],
    ["3900", "1h 05m"],
    [NaN, "1m"],
  ])("formatResetTime(%s) is %s", (seconds, expected) => {
    expect(formatResetTime(seconds)).toBe(expected);
  });

  // Each language shows its own units; the number and its unit never wrap apart.
  it.each([
    ["tr", [90_000, 3900, 90], ["1\u00a0gün 1\u00a0sa", "1\u00a0sa 05\u00a0dk", "2\u00a0dk"]],
    ["de", [90_000, 3900, 90], ["1\u00a0T. 1\u00a0Std.", "1\u00a0Std. 05\u00a0Min.", "2\u00a0Min."]],
    ["es", [90_000, 3900, 90], ["1\u00a0d 1\u00a0h", "1\u00a0h 05\u00a0min", "2\u00a0min"]],
    ["fr", [90_000, 3900, 90], ["1\u00a0j 1\u00a0h", "1\u00a0h 05\u00a0min", "2\u00a0min"]],
    ["pt-BR", [90_000, 3900, 90], ["1\u00a0d 1\u00a0h", "1\u00a0h 05\u00a0min", "2\u00a0min"]],
    ["en", [90_000, 3900, 90], ["1d 1h", "1h 05m", "2m"]],
  ] as const)("formatResetTime in %s", (language, seconds, expected) => {
    const t = (key: string, values?: Record<string, unknown>) => translate(language, key, values);
    expect(seconds.map((s) => formatResetTime(s, t))).toEqual(expected);
  });
});

describe("time formats", () => {
  const now = Date.UTC(2026, 5, 15, 12, 0, 0);
  it.each([
    [now - 45_000, "en", "now"],
    [now + 20_000, "en", "now"],
    [now - 5 * 60_000, "en", "5 minutes ago"],
    [now - 90_000, "en", "1 minute ago"],
    [now + 2 * 3_600_000, "en", "in 2 hours"],
    [now - 86_400_000, "en", "yesterday"],
    [now - 29 * 86_400_000, "en", "29 days ago"],
    [now - 5 * 60_000, "de", "vor 5 Minuten"],
    [now - 86_400_000, "fr", "hier"],
    [now - 31 * 86_400_000, "en", "May 15, 2026"],
    [NaN, "en", ""],
  ])("%s in %s is %s", (ms, lang, expected) => {
    expect(formatRelativeTime(ms, now, lang)).toBe(expected);
  });

  it.each([
    ["2026-03-04T10:00:00Z", "en", "Mar 4, 2026"],
    ["2026-03-04T10:00:00Z", "de", "04.03.2026"],
    ["not a date", "en", ""],
    ["", "en", ""],
    [null, "en", ""],
  ])("medium date of %s in %s is %s", (text, lang, expected) => {
    expect(formatMediumDate(text, lang)).toBe(expected);
  });
});

describe("baseName", () => {
  it.each([
    ["/home/me/project", "project"],
    ["C:\\Users\\me\\repo\\", "repo"],
    ["a//b\\\\c", "c"],
    ["name", "name"],
    ["///", "///"],
    ["\\\\", "\\\\"],
    ["", ""],
  ])("%s gives %s", (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });

  it.each([
    ["/a/notes.md", "md"],
    ["/a/.env", ""],
    ["/a/archive.tar.gz", "gz"],
    ["/a.b/file", ""],
  ])("extension of %s is %s", (path, expected) => {
    expect(fileExtension(path)).toBe(expected);
  });
});

describe("models", () => {
  const models: ModelInfo[] = [
    { id: "gpt-x", name: "GPT X Large", provider: "openrouter" },
    { id: "fast-1", name: "🔒 Fast One", provider: "zandrel" },
    { id: "nameless", provider: "opencode-go" },
    { id: "small", name: "Small Model", provider: "openrouter" },
  ];

  it.each([
    ["", ["gpt-x", "fast-1", "nameless", "small"]],
    ["   ", ["gpt-x", "fast-1", "nameless", "small"]],
    ["LARGE", ["gpt-x"]],
    ["openrouter model", ["small"]],
    ["gpt small", []],
    ["go", ["nameless"]],
    ["zandrel fast", ["fast-1"]],
  ])("filter %j keeps %j", (text, ids) => {
    expect(filterModels(models, text).map((m) => m.id)).toEqual(ids);
  });

  it("groups by provider in order of first appearance", () => {
    expect(groupModelsByProvider(models).map((g) => [g.label, g.models.map((m) => m.id)])).toEqual([
      ["OpenRouter", ["gpt-x", "small"]],
      ["Zandrel", ["fast-1"]],
      ["OpenCode Go", ["nameless"]],
    ]);
    expect(["opencode", "custom", "toString"].map(providerLabel)).toEqual(["OpenCode Zen", "custom", "toString"]);
  });

  it("shows names without the lock and knows the current model", () => {
    expect(models.map(isLockedModel)).toEqual([false, true, false, false]);
    expect(models.map(modelDisplayName)).toEqual(["GPT X Large", "Fast One", "nameless", "Small Model"]);
    expect(modelDisplayName({ id: "x", name: "🔒Fast", provider: "p" })).toBe("🔒Fast");
    expect(isCurrentModel(models[1]!, { provider: "zandrel", id: "fast-1" })).toBe(true);
    expect(isCurrentModel(models[1]!, { provider: "openrouter", id: "fast-1" })).toBe(false);
    expect(isCurrentModel(models[1]!, null)).toBe(false);
  });
});
