import { describe, expect, it } from "vitest";
import {
  bannerVisible,
  canCheckForUpdate,
  progressState,
  updateErrorText,
  updateStateFromStatus,
  updateStatusText,
  type UpdateState,
} from "./update";

describe("progressState", () => {
  const cases: [string, unknown, UpdateState][] = [
    ["percent above 100 is held at 100", { percent: 104.6, phase: "downloading" }, { phase: "downloading", version: "1.2.0", percent: 100 }],
    ["rounded", { percent: 41.5, phase: "downloading" }, { phase: "downloading", version: "1.2.0", percent: 42 }],
    ["below 0 is held at 0", { percent: -3 }, { phase: "downloading", version: "1.2.0", percent: 0 }],
    ["unknown size", { percent: null }, { phase: "downloading", version: "1.2.0", percent: null }],
    ["not a finite number", { percent: Number.NaN }, { phase: "downloading", version: "1.2.0", percent: null }],
    ["installing", { percent: 100, phase: "installing" }, { phase: "installing", version: "1.2.0" }],
    ["no payload", null, { phase: "downloading", version: "1.2.0", percent: null }],
  ];
  it.each(cases)("%s", (_, payload, expected) => {
    expect(progressState("1.2.0", payload as never)).toEqual(expected);
  });
});

describe("updateErrorText", () => {
  it.each([
    ["first line only, trimmed", new Error("  disk full \nat step 2\nat step 3"), "disk full"],
    ["a native string", "network down", "network down"],
    ["200 characters become 157 and dots", "x".repeat(200), `${"x".repeat(157)}...`],
    ["160 characters stay", "y".repeat(160), "y".repeat(160)],
  ])("%s", (_, failure, expected) => {
    expect(updateErrorText(failure)).toBe(expected);
  });
});

describe("bannerVisible", () => {
  const available: UpdateState = { phase: "available", version: "0.2.0", notes: null };
  const installError: UpdateState = { phase: "error", during: "install", message: "x", version: "0.2.0" };
  const checkError: UpdateState = { phase: "error", during: "check", message: "x", version: null };
  it.each([
    [available, false, true],
    [available, true, false],
    [installError, false, true],
    [installError, true, false],
    [checkError, false, false],
    [{ phase: "downloading", version: "0.2.0", percent: null }, true, true],
    [{ phase: "installing", version: "0.2.0" }, true, true],
    [{ phase: "none" }, false, false],
  ] as [UpdateState, boolean, boolean][])("%o dismissed=%s → %s", (state, dismissed, expected) => {
    expect(bannerVisible(state, dismissed)).toBe(expected);
  });
});

describe("updateStatusText and canCheckForUpdate", () => {
  it.each([
    [{ phase: "idle" }, "settings.updateAuto", true],
    [{ phase: "checking" }, "settings.updateChecking", false],
    [{ phase: "none" }, "settings.updateNone", true],
    [{ phase: "disabled", reason: "env" }, "settings.updateOffEnv", false],
    [{ phase: "disabled", reason: "debug" }, "settings.updateOffBuild", false],
    [{ phase: "available", version: "2", notes: null }, "update.available", true],
    [{ phase: "downloading", version: "2", percent: 5 }, "update.downloadingPercent", false],
    [{ phase: "downloading", version: "2", percent: null }, "update.downloading", false],
    [{ phase: "installing", version: "2" }, "update.installing", false],
    [{ phase: "error", during: "check", message: "m", version: null }, "settings.updateCheckFailed", true],
    [{ phase: "error", during: "install", message: "m", version: "2" }, "update.failed", true],
  ] as [UpdateState, string, boolean][])("%o", (state, key, canCheck) => {
    expect(updateStatusText(state).key).toBe(key);
    expect(canCheckForUpdate(state)).toBe(canCheck);
  });

  it("drops the date of an available update", () => {
    expect(
      updateStateFromStatus({ status: "available", current: "1", version: "2", notes: "n", date: "2026-01-01" }),
    ).toEqual({ phase: "available", version: "2", notes: "n" });
  });
});
