import { act, renderHook } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../../i18n/translate";
import { createRuntimeStore } from "../../runtime";
import { createFakeAgent, LATEST, recordingHost } from "../../runtime/testing/fake_agent";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { useSidePanel } from "./useSidePanel";

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

const t = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function mount(dialogCount = 0) {
  const store = createRuntimeStore(recordingHost(), { ...LATEST, project: "/p" }, createFakeAgent().native);
  return renderHook(({ dialogs }) => useSidePanel(store, dialogs, t), { initialProps: { dialogs: dialogCount } });
}

beforeEach(() => fake.reset());

describe("the side panel", () => {
  it.each([
    ["a closed panel opens on the tab", [], "activity", { open: true, tab: "activity" }],
    ["a panel open on that tab closes", ["activity"], "activity", { open: false, tab: "activity" }],
    ["a panel open on another tab moves to it", ["source"], "activity", { open: true, tab: "activity" }],
  ] as const)("the top bar's toggle: %s", (_, before, tab, expected) => {
    const { result } = mount();
    for (const open of before) act(() => result.current.toggle(open));
    act(() => result.current.toggle(tab));
    const { open, tab: shown } = result.current.panel;
    expect({ open, tab: shown }).toEqual(expected);
  });

  it("the changes pill keeps the selected tool unless it names one, and shows the source tab", () => {
    const { result } = mount();
    act(() => result.current.inspect("activity", "t1"));
    act(() => result.current.openChanges());
    expect(result.current.panel).toMatchObject({ open: true, tab: "source", toolId: "t1" });
    act(() => result.current.openChanges("t2"));
    expect(result.current.panel.toolId).toBe("t2");
  });

  it("leaves its expanded state when the chat's dialogs become non-zero", () => {
    const view = mount();
    act(() => view.result.current.toggle("source"));
    act(() => view.result.current.toggleExpanded());
    view.rerender({ dialogs: 0 });
    expect(view.result.current.panel.expanded).toBe(true);
    view.rerender({ dialogs: 2 });
    expect(view.result.current.panel.expanded).toBe(false);
  });
});

describe("the in-app browser", () => {
  it.each([
    ["a web address is shown", "  https://example.test/docs ", { entries: ["https://example.test/docs"], error: null }],
    ["a script address is refused", "javascript:alert(1)", { entries: [], error: t("browser.refusedScheme") }],
    ["an address of another scheme is refused", "ftp://example.test/", { entries: [], error: t("browser.refusedScheme") }],
    ["nonsense is refused", "no such thing", { entries: [], error: t("browser.refusedOther") }],
  ])("%s, on the browser tab", (_, address, expected) => {
    const { result } = mount();
    act(() => result.current.navigate(address));
    const { browser, panel } = result.current;
    expect({ entries: browser.history.entries.map((e) => e.url), error: browser.error }).toEqual(expected);
    expect(panel).toMatchObject({ open: true, tab: "browser" });
  });

  it("a project page is previewed in the current project; a failure shows its message and keeps the history", async () => {
    fake.answers.set("preview_file", (args) => ({ url: "http://127.0.0.1:4100/a.html", path: `/p/${String(args?.path)}` }));
    const { result } = mount();
    act(() => result.current.navigate("a.html"));
    await settle();
    fake.answers.set("preview_file", () => Promise.reject(new Error("not a file")));
    await act(() => result.current.openPage("b.html"));
    expect(fake.calls.map((c) => c.args)).toEqual([
      { path: "a.html", cwd: "/p" },
      { path: "b.html", cwd: "/p" },
    ]);
    const { history, busy, error } = result.current.browser;
    expect({ urls: history.entries.map((e) => e.url), busy, error }).toEqual({
      urls: ["http://127.0.0.1:4100/a.html"],
      busy: false,
      error: t("browser.fileFailed", { message: "not a file" }),
    });
  });

  it("going back to a page that can no longer be previewed says why, and going on clears it", async () => {
    fake.answers.set("preview_file", () => ({ url: "http://127.0.0.1:4100/a.html", path: "/p/a.html" }));
    const { result } = mount();
    await act(() => result.current.openPage("a.html"));
    act(() => result.current.navigate("https://example.test/"));
    fake.answers.set("preview_file", () => Promise.reject(new Error("gone")));
    await act(() => result.current.browserStep(-1));
    expect([result.current.browser.history.index, result.current.browser.error]).toEqual([0, t("browser.fileFailed", { message: "gone" })]);
    await act(() => result.current.browserStep(1));
    expect([result.current.browser.history.index, result.current.browser.error]).toEqual([1, null]);
  });
});
