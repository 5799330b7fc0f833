import { act, cleanup, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LATEST } from "../../runtime/testing/fake_agent";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { USAGE_REFRESH_MS, useUsage } from "./useUsage";

/** Moves the fake clock on and lets the page draw. */
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const latest = { ...LATEST, language: "de" };

beforeEach(() => fake.reset());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the account usage", () => {
  const good = { account_status: "active", plan: { label: "Pro" } };
  it.each([
    ["an answer is kept", () => JSON.stringify(good), good, false],
    ["not signed in leaves for the sign-in screen", () => JSON.stringify({ error: { code: "not_signed_in" } }), null, true],
    ["another error shows none", () => JSON.stringify({ error: { code: "rate_limited" } }), null, false],
    ["a failed call shows none", () => Promise.reject(new Error("the process took too long")), null, false],
    ["an answer that is no object shows none", () => JSON.stringify(7), null, false],
  ])("%s", async (_, answer, usage, signedOut) => {
    fake.answers.set("usage", answer);
    const onSignedOut = vi.fn();
    const { result } = renderHook(() => useUsage(() => latest, onSignedOut));
    await settle();
    expect([result.current.usage, onSignedOut.mock.calls.length > 0]).toEqual([usage, signedOut]);
    expect(fake.calls.map((c) => c.args)).toEqual([{ language: "de" }]);
  });

  it("is asked at mount and every 90 s, until unmount", async () => {
    vi.useFakeTimers();
    fake.answers.set("usage", () => JSON.stringify(good));
    const view = renderHook(() => useUsage(() => latest, vi.fn()));
    await wait(USAGE_REFRESH_MS * 2);
    view.unmount();
    await vi.advanceTimersByTimeAsync(USAGE_REFRESH_MS * 2);
    expect(fake.calls.filter((c) => c.command === "usage")).toHaveLength(3);
  });
});
