import { act, cleanup, fireEvent, renderHook } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useModals } from "./useModals";

afterEach(cleanup);

const state = (m: ReturnType<typeof useModals>) => ({ search: m.searchOpen, settings: m.settings.open });

describe("the window-wide keys", () => {
  it.each([
    ["Ctrl+K opens the search", { key: "k", ctrlKey: true }, { search: true, settings: false }, []],
    ["Cmd+Shift+K too", { key: "K", metaKey: true }, { search: true, settings: false }, []],
    ["Ctrl+, opens the settings", { key: ",", ctrlKey: true }, { search: false, settings: true }, []],
    ["Ctrl+[ steps back", { key: "[", ctrlKey: true }, { search: false, settings: false }, [-1]],
    ["Ctrl+] steps forward", { key: "]", ctrlKey: true }, { search: false, settings: false }, [1]],
  ])("%s and keeps the key from the page", (_, init, expected, steps) => {
    const step = vi.fn();
    const { result } = renderHook(() => useModals(step));
    let passed = true;
    act(() => {
      passed = fireEvent.keyDown(window, init);
    });
    expect([state(result.current), step.mock.calls.map(([d]) => d), passed]).toEqual([expected, steps, false]);
  });

  it.each([
    ["a key without Ctrl or Cmd", { key: "k" }],
    ["another key with Ctrl", { key: "j", ctrlKey: true }],
  ])("%s does nothing", (_, init) => {
    const step = vi.fn();
    const { result } = renderHook(() => useModals(step));
    let passed = false;
    act(() => {
      passed = fireEvent.keyDown(window, init);
    });
    expect([state(result.current), step.mock.calls.length, passed]).toEqual([{ search: false, settings: false }, 0, true]);
  });

  it("pressed twice closes again, and the settings open on their first tab", () => {
    const { result } = renderHook(() => useModals(vi.fn()));
    act(() => result.current.openSettings("memory"));
    expect(result.current.settings).toEqual({ open: true, tab: "memory" });
    act(() => void fireEvent.keyDown(window, { key: ",", ctrlKey: true }));
    act(() => void fireEvent.keyDown(window, { key: ",", ctrlKey: true }));
    expect(result.current.settings).toEqual({ open: true, tab: null });
    act(() => void fireEvent.keyDown(window, { key: "k", ctrlKey: true }));
    act(() => void fireEvent.keyDown(window, { key: "k", ctrlKey: true }));
    expect(result.current.searchOpen).toBe(false);
  });

  it("reach the latest step, and no longer any after unmount", () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = renderHook(({ step }) => useModals(step), { initialProps: { step: first } });
    view.rerender({ step: second });
    act(() => void fireEvent.keyDown(window, { key: "[", ctrlKey: true }));
    view.unmount();
    fireEvent.keyDown(window, { key: "]", ctrlKey: true });
    expect([first.mock.calls.length, second.mock.calls.map(([d]) => d)]).toEqual([0, [-1]]);
  });

  it("a tab name the settings do not have opens them on the first tab", () => {
    const { result } = renderHook(() => useModals(vi.fn()));
    act(() => result.current.openSettings("nonsense"));
    expect(result.current.settings).toEqual({ open: true, tab: null });
  });
});
