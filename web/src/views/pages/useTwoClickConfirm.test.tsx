import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CONFIRM_WINDOW_MS, useTwoClickConfirm } from "./useTwoClickConfirm";

describe("useTwoClickConfirm", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("arms on the first click and confirms on the second", () => {
    const { result } = renderHook(() => useTwoClickConfirm());
    let answer = true;
    act(() => void (answer = result.current.confirm("a")));
    expect(answer).toBe(false);
    expect(result.current.armed).toBe("a");
    act(() => void (answer = result.current.confirm("a")));
    expect(answer).toBe(true);
    expect(result.current.armed).toBe(null);
  });

  it("disarms after the window, and a later click arms again", () => {
    const { result } = renderHook(() => useTwoClickConfirm());
    act(() => void result.current.confirm("a"));
    act(() => void vi.advanceTimersByTime(CONFIRM_WINDOW_MS - 1));
    expect(result.current.armed).toBe("a");
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.armed).toBe(null);
    let answer = true;
    act(() => void (answer = result.current.confirm("a")));
    expect(answer).toBe(false);
  });

  it("arming another id replaces the first, with a fresh window", () => {
    const { result } = renderHook(() => useTwoClickConfirm());
    act(() => void result.current.confirm("a"));
    act(() => void vi.advanceTimersByTime(3000));
    act(() => void result.current.confirm("b"));
    act(() => void vi.advanceTimersByTime(3000));
    expect(result.current.armed).toBe("b");
    let answer = true;
    act(() => void (answer = result.current.confirm("a")));
    expect(answer).toBe(false);
  });

  it("leaves no timer behind when the view goes", () => {
    const { result, unmount } = renderHook(() => useTwoClickConfirm());
    act(() => void result.current.confirm("a"));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
