import { act, cleanup } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { activeRuntime } from "../../runtime";
import { eventually, settle } from "../../runtime/testing/fake_agent";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { LATE_MS } from "../../views/testing/late";
import { en, mountWorkspace } from "./testing/hooks";
import { OPEN_RECORD_KEY, readOpenRecord } from "./useReopen";

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

/** A page storage of its own per test, holding the given text under the record's key. */
function storageWith(text: string | null) {
  const map = new Map<string, string>();
  if (text !== null) map.set(OPEN_RECORD_KEY, text);
  return {
    map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key),
  };
}

/** The agent answers late, as the native side does. */
function mountLate(storage: ReturnType<typeof storageWith>) {
  const workspace = mountWorkspace([], storage);
  workspace.agent.delays.start = LATE_MS;
  workspace.agent.delays.answer = LATE_MS;
  return workspace;
}

const notices = (runtime: ReturnType<typeof activeRuntime>) =>
  (runtime?.chat.items ?? []).flatMap((i) => (i.kind === "notice" ? [i.text] : []));

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  fake.answers.set("list_sessions", () => []);
});
afterEach(cleanup);

describe("a page that came back after its web process was lost", () => {
  it.each([
    ["reopens the folder and its conversation", { folder: "/p", session: "/p/s1.jsonl" }, ["/p"], ["/p/s1.jsonl"]],
    ["reopens a folder whose conversation had no session yet", { folder: "/p", session: null }, ["/p"], []],
  ])("%s, in one agent, and says so", async (_, record, cwds, switched) => {
    const { agent, store, hooks } = mountLate(storageWith(JSON.stringify(record)));
    await eventually(() => notices(activeRuntime(store)).length > 0);
    await settle();
    expect(agent.starts.map((s) => s.options.cwd)).toEqual(cwds);
    expect(agent.requests("rt1", "switch_session").map((r) => r.sessionPath)).toEqual(switched);
    expect([hooks().project.folder, store.runtimes.size]).toEqual(["/p", 1]);
    expect(notices(activeRuntime(store))).toEqual([en("workspace.pageReloaded")]);
  });

  it.each([
    ["a normal start", null],
    ["a record that is not JSON", "{folder"],
    ["a record without a folder", JSON.stringify({ session: "/p/s1.jsonl" })],
    ["a record whose folder is not text", JSON.stringify({ folder: 7 })],
  ])("opens nothing after %s", async (_, text) => {
    const { agent, store, hooks } = mountLate(storageWith(text));
    await new Promise((resolve) => setTimeout(resolve, 4 * LATE_MS));
    await settle();
    expect([agent.starts.length, store.runtimes.size, hooks().project.folder]).toEqual([0, 0, null]);
  });
});

describe("the record of what is open", () => {
  it("follows the folder and the session the user opens", async () => {
    const storage = storageWith(null);
    const { agent, store, hooks, view } = mountLate(storage);
    let current: unknown;
    agent.handlers.set("switch_session", (request) => void (current = request.sessionPath));
    const state = agent.handlers.get("get_state")!;
    agent.handlers.set("get_state", (request, id) => ({ ...(state(request, id) as object), sessionFile: current }));
    act(() => hooks().conversations.openProject("/p"));
    await eventually(() => activeRuntime(store)?.starting === false);
    view.rerender();
    expect(readOpenRecord(storage)).toEqual({ folder: "/p", session: null });
    await act(() => hooks().conversations.openSession("/p/s2.jsonl", false));
    await eventually(() => activeRuntime(store)?.sessionFile === "/p/s2.jsonl");
    view.rerender();
    expect(readOpenRecord(storage)).toEqual({ folder: "/p", session: "/p/s2.jsonl" });
  });

  it("is dropped when the workspace closes, so a sign-in after a sign-out reopens nothing", async () => {
    const storage = storageWith(null);
    const first = mountLate(storage);
    act(() => first.hooks().conversations.openProject("/p"));
    await eventually(() => activeRuntime(first.store)?.starting === false);
    first.view.rerender();
    expect(readOpenRecord(storage)).toEqual({ folder: "/p", session: null });
    first.view.unmount();
    expect(readOpenRecord(storage)).toBeNull();
    const second = mountLate(storage);
    await new Promise((resolve) => setTimeout(resolve, 4 * LATE_MS));
    await settle();
    expect([second.agent.starts.length, second.hooks().project.folder]).toEqual([0, null]);
  });

  it("is kept while a reopening is still under way", async () => {
    const record = JSON.stringify({ folder: "/p", session: "/p/s1.jsonl" });
    const storage = storageWith(record);
    const { agent, view } = mountLate(storage);
    agent.delays.start = 20 * LATE_MS;
    view.rerender();
    await new Promise((resolve) => setTimeout(resolve, 2 * LATE_MS));
    view.rerender();
    expect(storage.map.get(OPEN_RECORD_KEY)).toBe(record);
  });
});
