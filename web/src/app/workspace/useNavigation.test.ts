import { act, renderHook } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { createRuntime, createRuntimeStore, setActiveRuntime } from "../../runtime";
import { createFakeAgent, LATEST, recordingHost } from "../../runtime/testing/fake_agent";
import { useNavigation } from "./useNavigation";

/** A shown conversation on the saved session "/s/a.jsonl". */
function mount() {
  const store = createRuntimeStore(recordingHost(), LATEST, createFakeAgent().native);
  setActiveRuntime(store, createRuntime(store, "/p", "/s/a.jsonl"));
  return renderHook(() => useNavigation(store));
}

describe("sections and their history", () => {
  it("records the shown conversation's session for the chat, and one entry for a section opened twice", () => {
    const { result } = mount();
    act(() => result.current.openSection("memory"));
    act(() => result.current.openSection("memory"));
    act(() => result.current.openSection("chat"));
    const open = vi.fn();
    act(() => result.current.step(-1, open));
    expect(result.current.section).toBe("memory");
    act(() => result.current.step(-1, open));
    expect([result.current.section, result.current.canBack, result.current.canForward]).toEqual(["chat", false, true]);
    act(() => result.current.step(-1, open));
    expect(result.current.section).toBe("chat");
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ["another session is reopened", "/s/b.jsonl", ["/s/b.jsonl"]],
    ["the shown conversation's session is not", "/s/a.jsonl", []],
  ])("stepping onto a chat entry: %s", (_, path, opened) => {
    const { result } = mount();
    act(() => result.current.push({ section: "chat", sessionPath: path }));
    act(() => result.current.openSection("sites"));
    const open = vi.fn();
    act(() => result.current.step(-1, open));
    expect(result.current.section).toBe("chat");
    expect(open.mock.calls.map(([p]) => p)).toEqual(opened);
  });

  it("steps read the history the previous step left, even before a draw", () => {
    const { result } = mount();
    act(() => {
      result.current.openSection("memory");
      result.current.openSection("sites");
    });
    const step = result.current.step;
    act(() => {
      step(-1, vi.fn());
      step(-1, vi.fn());
    });
    expect([result.current.section, result.current.canBack]).toEqual(["chat", false]);
  });
});
