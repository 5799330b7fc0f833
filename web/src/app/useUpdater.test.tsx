import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateProgress, UpdateStatus } from "../shell/bridge";
import { bannerVisible } from "./update";
import { SILENT_CHECK_DELAY_MS, useUpdater, type UpdaterDeps } from "./useUpdater";

const available = (version: string): UpdateStatus => ({ status: "available", current: "0.1.0", version, notes: null, date: null });

function fakeDeps() {
  const answers: (UpdateStatus | Error)[] = [];
  let progress: ((p: UpdateProgress) => void) | null = null;
  let finishInstall: ((failure?: Error) => void) | null = null;
  const deps: UpdaterDeps = {
    checkForUpdate: vi.fn(async () => {
      const next = answers.shift();
      if (next === undefined || next instanceof Error) throw next ?? new Error("no answer queued");
      return next;
    }),
    installUpdate: vi.fn(
      () => new Promise<void>((resolve, reject) => (finishInstall = (failure) => (failure ? reject(failure) : resolve()))),
    ),
    listenUpdateProgress: vi.fn(async (handler: (p: UpdateProgress) => void) => {
      progress = handler;
      return () => (progress = null);
    }),
  };
  return {
    deps,
    answers,
    emit: (p: Partial<UpdateProgress>) => progress?.(p as UpdateProgress),
    finishInstall: (failure?: Error) => finishInstall?.(failure),
    subscribed: () => progress !== null,
  };
}

const visible = (u: { state: Parameters<typeof bannerVisible>[0]; dismissed: boolean }) => bannerVisible(u.state, u.dismissed);

describe("useUpdater", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("checks silently once, 4 s after it is enabled", async () => {
    const fake = fakeDeps();
    fake.answers.push(available("0.2.0"));
    const { result } = renderHook(() => useUpdater(true, fake.deps));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS - 1);
    });
    expect(fake.deps.checkForUpdate).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(fake.deps.checkForUpdate).toHaveBeenCalledTimes(1);
    expect(result.current.state).toEqual({ phase: "available", version: "0.2.0", notes: null });
  });

  it("a silent failure leaves no trace; a user check shows the error", async () => {
    const fake = fakeDeps();
    fake.answers.push(new Error("the update check named no version"), new Error("offline\nmore"));
    const { result } = renderHook(() => useUpdater(false, fake.deps));
    await act(() => result.current.check(true));
    expect(result.current.state).toEqual({ phase: "idle" });
    await act(() => result.current.check());
    expect(result.current.state).toEqual({ phase: "error", during: "check", message: "offline", version: null });
  });

  it("a dismissed version stays hidden when found again; a newer one shows", async () => {
    const fake = fakeDeps();
    fake.answers.push(available("0.2.0"), available("0.2.0"), available("0.3.0"));
    const { result } = renderHook(() => useUpdater(false, fake.deps));
    await act(() => result.current.check(true));
    act(() => result.current.dismiss());
    expect(visible(result.current)).toBe(false);
    await act(() => result.current.check(true));
    expect(visible(result.current)).toBe(false);
    await act(() => result.current.check(true));
    expect(visible(result.current)).toBe(true);
  });

  it("installs with progress, and an install failure offers a retry of the same version", async () => {
    const fake = fakeDeps();
    fake.answers.push(available("0.2.0"));
    const { result } = renderHook(() => useUpdater(false, fake.deps));
    await act(() => result.current.check(true));
    let install!: Promise<void>;
    await act(async () => {
      install = result.current.install();
    });
    expect(fake.subscribed()).toBe(true);
    act(() => fake.emit({ percent: 104.6, phase: "downloading" }));
    expect(result.current.state).toEqual({ phase: "downloading", version: "0.2.0", percent: 100 });
    // A second request while one runs is ignored.
    await act(() => result.current.check());
    expect(fake.deps.checkForUpdate).toHaveBeenCalledTimes(1);
    await act(async () => {
      fake.finishInstall(new Error("signature mismatch\ndetails"));
      await install;
    });
    expect(result.current.state).toEqual({ phase: "error", during: "install", message: "signature mismatch", version: "0.2.0" });
    expect(fake.subscribed()).toBe(false);
    void result.current.install();
    expect(fake.deps.installUpdate).toHaveBeenCalledTimes(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(fake.deps.installUpdate).toHaveBeenCalledTimes(2);
  });

  it("install does nothing without a version", async () => {
    const fake = fakeDeps();
    const { result } = renderHook(() => useUpdater(false, fake.deps));
    await act(() => result.current.install());
    expect(fake.deps.listenUpdateProgress).not.toHaveBeenCalled();
    expect(result.current.state).toEqual({ phase: "idle" });
  });
});
