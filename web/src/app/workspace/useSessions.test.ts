import { act, cleanup } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readArchivedSessions } from "../../appearance/lists";
import { activeRuntime, createRuntime } from "../../runtime";
import { noticesOf, settle } from "../../runtime/testing/fake_agent";
import type { SessionSummary } from "../../shell/bridge";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { en, feed, mountWorkspace, userMessage } from "./testing/hooks";
import { SESSION_POLL_EVERY_MS, SESSION_POLL_FIRST_MS } from "./useSessions";

/** Moves the fake clock on and lets the page draw. */
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

const summary = (path: string): SessionSummary => ({ path, id: path, title: `Chat ${path}`, modified_ms: 1, parent_path: null });
const listings = () => fake.calls.filter((c) => c.command === "list_sessions").length;

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  fake.answers.set("list_sessions", () => []);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("a new conversation the list does not hold yet", () => {
  it("shows as a pending row with its first message, and the list is polled until it holds it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const { store, view, hooks } = mountWorkspace();
    act(() => hooks().conversations.openProject("/p"));
    await wait(0);
    const runtime = createRuntime(store, "/p", "/p/new.jsonl");
    feed(store, runtime, { type: "agent_start" }, userMessage(`Fix   the\nbuild ${"x".repeat(90)}`));
    view.rerender();
    const [row] = hooks().sessions.rows;
    expect([row?.path, row?.id, row?.title]).toEqual(["/p/new.jsonl", "pending", `Fix the build ${"x".repeat(65)}…`]);

    const before = listings();
    await wait(SESSION_POLL_FIRST_MS - 1);
    expect(listings()).toBe(before);
    await wait(1);
    await wait(SESSION_POLL_EVERY_MS);
    expect(listings()).toBe(before + 2);
    fake.answers.set("list_sessions", () => [summary("/p/new.jsonl")]);
    await wait(SESSION_POLL_EVERY_MS);
    await wait(SESSION_POLL_EVERY_MS * 3);
    expect(listings()).toBe(before + 3);
    expect(hooks().sessions.rows.map((s) => s.id)).toEqual(["/p/new.jsonl"]);
  });

  it("keeps its rows and marks from draw to draw while a stream changes nothing in them", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const { store, view, hooks } = mountWorkspace();
    act(() => hooks().conversations.openProject("/p"));
    await wait(0);
    const runtime = createRuntime(store, "/p", "/p/new.jsonl");
    feed(store, runtime, { type: "agent_start" }, userMessage("Stream a long answer"));
    view.rerender();
    const { rows, running, waiting } = hooks().sessions;
    expect(rows.map((s) => s.id)).toEqual(["pending"]);
    expect([...running]).toEqual(["/p/new.jsonl"]);
    await wait(50);
    feed(store, runtime, { type: "message_start", message: { role: "assistant", content: [] } });
    view.rerender();
    const after = hooks().sessions;
    expect([after.rows, after.running, after.waiting]).toEqual([rows, running, waiting]);
    expect(after.rows).toBe(rows);
    expect(after.running).toBe(running);
    expect(after.waiting).toBe(waiting);

    feed(store, runtime, { type: "agent_settled" });
    view.rerender();
    expect(hooks().sessions.running.size).toBe(0);
  });

  it("marks sessions with dialogs waiting and running ones running", async () => {
    const { store, view, hooks } = mountWorkspace();
    const running = createRuntime(store, "/p", "/p/run.jsonl");
    const asking = createRuntime(store, "/p", "/p/ask.jsonl");
    feed(store, running, { type: "agent_start" });
    feed(store, asking, { type: "agent_start" }, { type: "extension_ui_request", id: "d1", method: "confirm", title: "Go?" });
    view.rerender();
    expect([[...hooks().sessions.running], [...hooks().sessions.waiting]]).toEqual([["/p/run.jsonl"], ["/p/ask.jsonl"]]);
  });
});

describe("the sidebar's session actions", () => {
  it("a deleted session leaves the archived set, also when the set changed while the file was deleted", async () => {
    let deleted: () => void = () => undefined;
    fake.answers.set("delete_session", () => new Promise((resolve) => (deleted = () => resolve(null))));
    const { hooks } = mountWorkspace();
    act(() => hooks().sessions.archive(summary("/p/a.jsonl"), true));
    let removal: Promise<void> = Promise.resolve();
    act(() => void (removal = hooks().sessions.remove(summary("/p/a.jsonl"))));
    act(() => hooks().sessions.archive(summary("/p/b.jsonl"), true));
    deleted();
    await act(() => removal);
    expect([[...hooks().sessions.archived], readArchivedSessions()]).toEqual([["/p/b.jsonl"], ["/p/b.jsonl"]]);
  });

  it.each([
    ["deleting", "remove"],
    ["forking", "fork"],
  ] as const)("%s a session whose agent runs is refused with a notice on the shown conversation", async (_, action) => {
    const { store, hooks } = mountWorkspace();
    act(() => hooks().conversations.openProject("/p"));
    await settle();
    const holder = createRuntime(store, "/p", "/p/busy.jsonl");
    feed(store, holder, { type: "agent_start" });
    await act(() => hooks().sessions[action](summary("/p/busy.jsonl")));
    expect(noticesOf(activeRuntime(store)!)).toEqual([`error: ${en("session.busy")}`]);
    expect(fake.calls.some((c) => c.command === "delete_session")).toBe(false);
  });

  it("a failed rename shows its message on the shown conversation and lists the sessions again", async () => {
    fake.answers.set("rename_session", () => Promise.reject(new Error("that is not a saved session")));
    const { store, hooks } = mountWorkspace();
    act(() => hooks().conversations.openProject("/p"));
    await settle();
    const before = listings();
    await act(() => hooks().sessions.rename(summary("/p/gone.jsonl"), "New name"));
    expect(noticesOf(activeRuntime(store)!)).toEqual([`error: ${en("session.renameFailed", { message: "that is not a saved session" })}`]);
    expect(listings()).toBe(before + 1);
  });

  it("a failure without a shown conversation is dropped", async () => {
    fake.answers.set("delete_session", () => Promise.reject(new Error("denied")));
    const { hooks } = mountWorkspace();
    await act(() => hooks().sessions.remove(summary("/p/a.jsonl")));
    expect(fake.calls.map((c) => c.command)).toEqual(["delete_session"]);
  });
});
