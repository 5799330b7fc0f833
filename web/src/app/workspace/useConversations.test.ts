import { act, cleanup } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readMode } from "../../appearance/prefs";
import { activeRuntime, COWORK_PREFIX } from "../../runtime";
import { settle } from "../../runtime/testing/fake_agent";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { mountWorkspace } from "./testing/hooks";

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  fake.answers.set("list_sessions", () => []);
});
afterEach(cleanup);

describe("a page's prompt", () => {
  it.each([
    ["opens the first recent folder without a project", ["/r", "/s"], null, ["/r"]],
    ["asks for a folder without recent ones", [], "/picked", ["/picked"]],
    ["opens nothing when the folder picker is cancelled", [], null, []],
  ])("%s", async (_, recent, picked, folders) => {
    fake.dialogAnswer = () => picked;
    const { agent, hooks } = mountWorkspace(recent);
    await act(async () => void (await hooks().conversations.startPrompt("Summarise the project", {})));
    await settle();
    expect(agent.starts.map((s) => s.options.cwd)).toEqual(folders);
  });

  /** The project open and its conversation started. */
  async function opened() {
    const workspace = mountWorkspace();
    act(() => workspace.hooks().conversations.openProject("/p"));
    await settle();
    return workspace;
  }

  it("of a cowork automation switches the workspace mode before it is sent", async () => {
    const { agent, hooks } = await opened();
    await act(async () => void (await hooks().conversations.startPrompt("Draft the brief", { cowork: true })));
    expect(agent.requests("rt1", "prompt").map((r) => r.message)).toEqual([`${COWORK_PREFIX}Draft the brief`]);
    expect([hooks().modes.workspaceMode, readMode()]).toEqual(["cowork", "cowork"]);
  });

  it("with the plan option sends /plan first", async () => {
    const { agent, hooks } = await opened();
    await act(async () => void (await hooks().conversations.startPrompt("Refactor the parser", { plan: true })));
    expect(agent.requests("rt1", "prompt").map((r) => r.message)).toEqual(["/plan", "Refactor the parser"]);
  });
});

describe("a saved session", () => {
  /** An agent whose state names the session it was last switched to. */
  function withSessions() {
    const workspace = mountWorkspace();
    let current: unknown;
    workspace.agent.handlers.set("switch_session", (request) => void (current = request.sessionPath));
    const state = workspace.agent.handlers.get("get_state")!;
    workspace.agent.handlers.set("get_state", (request, id) => ({ ...(state(request, id) as object), sessionFile: current }));
    return workspace;
  }

  it("that a conversation holds is shown without starting anything", async () => {
    const { agent, store, hooks } = withSessions();
    act(() => hooks().conversations.openProject("/p"));
    await settle();
    await act(() => hooks().conversations.openSession("/p/a.jsonl", true));
    act(() => hooks().conversations.newChat());
    await settle();
    await act(() => hooks().conversations.openSession("/p/a.jsonl", true));
    await settle();
    expect(agent.starts.map((s) => s.agent)).toEqual(["rt1", "rt1", "rt2"]);
    expect([activeRuntime(store)?.id, hooks().navigation.canBack]).toEqual(["rt1", true]);
  });

  it("goes into the untouched draft of the project instead of a new conversation", async () => {
    const { agent, store, hooks } = withSessions();
    act(() => hooks().conversations.openProject("/p"));
    await settle();
    await act(() => hooks().conversations.openSession("/p/b.jsonl", false));
    expect([store.runtimes.size, activeRuntime(store)?.draft, activeRuntime(store)?.sessionFile]).toEqual([1, false, "/p/b.jsonl"]);
    expect(agent.requests("rt1", "switch_session").map((r) => r.sessionPath)).toEqual(["/p/b.jsonl"]);
  });

  it("without a project opens nothing", async () => {
    const { agent, store, hooks } = mountWorkspace();
    await act(() => hooks().conversations.openSession("/p/a.jsonl", true));
    act(() => hooks().conversations.newChat());
    expect([agent.starts.length, store.runtimes.size]).toEqual([0, 0]);
  });
});
