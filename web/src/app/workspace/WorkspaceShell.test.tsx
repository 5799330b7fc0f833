import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_UI_PREFS } from "../../appearance/prefs";
import { I18nProvider } from "../../i18n/I18nProvider";
import { translate } from "../../i18n/translate";
import { createFakeAgent, type FakeAgent } from "../../runtime/testing/fake_agent";
import type { SessionSummary } from "../../shell/bridge";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { deferred } from "../../views/testing/late";
import { DEFAULT_APP_INFO } from "../startup";
import type { Updater } from "../useUpdater";
import { WorkspaceShell } from "./WorkspaceShell";

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const updater: Updater = { state: { phase: "idle" }, dismissed: false, check: vi.fn(), install: vi.fn(), dismiss: vi.fn() };
const summary = (name: string): SessionSummary => ({ path: `/p/${name}.jsonl`, id: name, title: `Chat ${name}`, modified_ms: 1, parent_path: null });

let agent: FakeAgent;
let onSignedOut: () => void;

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  sessionStorage.clear();
  agent = createFakeAgent();
  onSignedOut = vi.fn();
  fake.answers.set("usage", () => JSON.stringify({ account_status: "active" }));
  fake.answers.set("memory", () => JSON.stringify({ ok: false, error: "unavailable" }));
  fake.answers.set("list_sessions", () => []);
  fake.answers.set("git_info", () => ({ branch: "main", dirty: 0 }));
  fake.answers.set("list_project_files", () => []);
});
afterEach(cleanup);

async function mount(recent = ["/p", "/q"]) {
  render(
    <I18nProvider language="en">
      <WorkspaceShell
        info={{ ...DEFAULT_APP_INFO, recent_projects: recent }}
        updater={updater}
        theme="light"
        uiPrefs={{ ...DEFAULT_UI_PREFS }}
        onTheme={vi.fn()}
        onUiPrefs={vi.fn()}
        onLanguage={vi.fn()}
        onSignedOut={onSignedOut}
        native={agent.native}
      />
    </I18nProvider>,
  );
  await settle();
}

const clickFolder = async (name: string) => {
  fireEvent.click(document.querySelector(`.folder-btn[title="/${name}"]`)!);
  await settle();
};

describe("which conversation a folder shows", () => {
  it("opening the same folder twice shows the same conversation", async () => {
    await mount();
    await clickFolder("p");
    await clickFolder("q");
    await clickFolder("p");
    expect(agent.starts.map((s) => s.agent)).toEqual(["rt1", "rt2"]);
    expect(agent.starts[0]?.options).toMatchObject({ cwd: "/p" });
  });

  it("a new session in a folder that is not open starts one conversation, in the open one a second", async () => {
    await mount();
    fireEvent.click(document.querySelector('[aria-label="New session in q"]')!);
    await settle();
    expect(agent.starts.map((s) => [s.agent, s.options.cwd])).toEqual([["rt1", "/q"]]);
    act(() => agent.emit("rt1", { type: "agent_start" }));
    await settle();
    fireEvent.click(document.querySelector('[aria-label="New session in q"]')!);
    await settle();
    expect(agent.starts.map((s) => s.agent)).toEqual(["rt1", "rt2"]);
  });

  it("a folder whose only conversation crashed starts a new one beside it", async () => {
    await mount();
    await clickFolder("p");
    act(() => agent.exit("rt1", 1, "boom"));
    await settle();
    expect(screen.getByText(`${en("workspace.agentStopped")} boom`)).toBeTruthy();
    await clickFolder("q");
    await clickFolder("p");
    expect(agent.starts.map((s) => s.agent)).toEqual(["rt1", "rt2", "rt3"]);
  });
});

describe("session actions", () => {
  async function withLiveSession() {
    agent.handlers.set("get_state", () => ({ sessionFile: "/p/a.jsonl", autoCompactionEnabled: true }));
    fake.answers.set("list_sessions", () => [summary("a")]);
    await mount();
    await clickFolder("p");
  }
  const menu = (title: string, item: string) => {
    const row = [...document.querySelectorAll(".sidebar .session-title")].find((el) => el.textContent === title)!;
    fireEvent.contextMenu(row, { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByText(item));
  };

  it("deleting the shown conversation's session shows a fresh one, stops the old agent, then deletes the file", async () => {
    await withLiveSession();
    const order: string[] = [];
    fake.answers.set("delete_session", () => {
      order.push(`delete after stops: ${agent.stops.join(",")}; starts: ${agent.starts.map((s) => s.agent).join(",")}`);
      return null;
    });
    menu("Chat a", en("session.delete"));
    fireEvent.click(screen.getByText(en("session.deleteConfirm")));
    await settle();
    expect(order).toEqual(["delete after stops: rt1; starts: rt1,rt2"]);
  });

  it("deleting or forking a session whose agent runs is refused with a notice", async () => {
    await withLiveSession();
    act(() => agent.emit("rt1", { type: "agent_start" }));
    await settle();
    menu("Chat a", en("session.fork"));
    await settle();
    expect(screen.getAllByText(en("session.busy"))).toHaveLength(1);
    expect(fake.calls.some((c) => c.command === "delete_session")).toBe(false);
  });

  it.each([
    ["a live conversation renames through its agent", false, "set_session_name"],
    ["a crashed one through the native command", true, "rename_session"],
  ])("%s", async (_, crash, expected) => {
    await withLiveSession();
    if (crash) {
      act(() => agent.exit("rt1", 1, ""));
      await settle();
    }
    menu("Chat a", en("session.rename"));
    const field = document.querySelector<HTMLInputElement>(".session-rename")!;
    fireEvent.input(field, { target: { value: "Renamed" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    const viaAgent = agent.requests("rt1", "set_session_name").length > 0;
    const viaNative = fake.calls.some((c) => c.command === "rename_session");
    expect(viaAgent ? "set_session_name" : viaNative ? "rename_session" : "none").toBe(expected);
  });
});

describe("memory answers", () => {
  const noteOf = (cwd: unknown) => (typeof cwd === "string" ? `Note of ${cwd}` : "No project");
  // Every memory request waits until the test answers it, so the test chooses the order of the
  // answers; a request answers with the notes of its payload's project.
  let held: { cwd: unknown; answer: (text: string) => void }[] = [];
  const holdAnswers = () => {
    held = [];
    fake.answers.set("memory", (args) => {
      const payload = JSON.parse(String(args?.payload)) as Record<string, unknown>;
      const answer = deferred<string>();
      held.push({ cwd: payload.cwd, answer: answer.resolve });
      return answer.promise;
    });
  };
  /** Answers the held requests of one project (undefined: no project). */
  const release = async (cwd: unknown) => {
    const mine = held.filter((h) => h.cwd === cwd);
    expect(mine.length, `a memory request for ${String(cwd)}`).toBeGreaterThan(0);
    held = held.filter((h) => h.cwd !== cwd);
    const workspace = typeof cwd === "string" ? { root: cwd, entries: [{ id: "n", text: noteOf(cwd) }] } : null;
    const text = JSON.stringify({ ok: true, state: { global: { entries: [] }, workspace, workspaces: [] } });
    for (const h of mine) h.answer(text);
    await settle();
  };
  const page = () => document.querySelector(".main")?.textContent ?? "";

  it.each([
    ["after the open project's answer", ["/q", "/p"]],
    ["before the open project's answer", ["/p", "/q"]],
  ])("a late answer for the project that was left, %s, never replaces the open project's notes", async (_, order) => {
    holdAnswers();
    await mount();
    await clickFolder("p");
    await clickFolder("q");
    fireEvent.click(screen.getByText(en("sidebar.memory")));
    await settle();
    for (const cwd of order) {
      await release(cwd);
      expect(page()).not.toContain("Note of /p");
    }
    await waitFor(() => expect(page()).toContain("Note of /q"));
    expect(page()).not.toContain("Note of /p");

    fireEvent.input(document.querySelector(".memory-add textarea")!, { target: { value: "new" } });
    fireEvent.click(screen.getByRole("button", { name: en("memory.add") }));
    await settle();
    const adds = fake.calls.filter((c) => c.command === "memory" && c.args?.verb === "add").map((c) => JSON.parse(String(c.args?.payload)));
    expect(adds).toEqual([{ cwd: "/q", scope: "workspace", root: "/q", text: "new", kind: "note" }]);
  });

  it("the settings send one memory change at a time", async () => {
    holdAnswers();
    await mount();
    await release(undefined);
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    fireEvent.click(within(document.querySelector<HTMLElement>(".settings-page")!).getByRole("button", { name: en("settings.nav.memory") }));
    await settle();
    const learn = () => screen.getByRole("switch", { name: en("settings.memoryLearn") });
    fireEvent.click(learn());
    fireEvent.click(learn());
    await settle();
    expect(fake.calls.filter((c) => c.command === "memory" && c.args?.verb === "settings")).toHaveLength(1);
  });

  it("right after a project change the page waits for that project's answer instead of showing the old notes", async () => {
    holdAnswers();
    await mount();
    await clickFolder("q");
    fireEvent.click(screen.getByText(en("sidebar.memory")));
    await settle();
    await release("/q");
    await waitFor(() => expect(page()).toContain("Note of /q"));
    await clickFolder("p");
    fireEvent.click(screen.getByText(en("sidebar.memory")));
    await settle();
    expect(page()).not.toContain("Note of /q");
    expect(page()).toContain(en("memory.loading"));
    await release("/p");
    await waitFor(() => expect(page()).toContain("Note of /p"));
  });
});

describe("module pages and search", () => {
  it("list the saved sessions only, without the row of a conversation that is not saved yet", async () => {
    fake.answers.set("list_sessions", () => [summary("saved")]);
    agent.handlers.set("get_state", () => ({ sessionFile: "/p/new.jsonl", autoCompactionEnabled: true }));
    await mount();
    await clickFolder("p");
    act(() => agent.emit("rt1", { type: "message_start", message: { role: "user", content: "Fresh question" } }));
    await settle();
    expect(document.querySelector(".sidebar")?.textContent).toContain("Fresh question");
    fireEvent.click(screen.getByText(en("sidebar.projects")));
    await settle();
    const main = document.querySelector(".main")?.textContent ?? "";
    expect(main).toContain("Chat saved");
    expect(main).not.toContain("Fresh question");
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    await settle();
    const search = document.querySelector(".search-modal")?.textContent ?? "";
    expect(search).toContain("Chat saved");
    expect(search).not.toContain("Fresh question");
  });
});

describe("in-app browser", () => {
  it("a project page reopened with Back is served again, so a new preview port is used", async () => {
    let port = 4100;
    fake.answers.set("preview_file", (args) => ({ url: `http://127.0.0.1:${port++}/index.html`, path: `/p/${String(args?.path)}` }));
    await mount();
    await clickFolder("p");
    act(() =>
      agent.emit("rt1", {
        type: "tool_execution_end",
        toolName: "browser_open",
        toolCallId: "t1",
        result: { details: { kind: "browser_open", path: "index.html" } },
      }),
    );
    await settle();
    const address = document.querySelector<HTMLInputElement>(".browser-address")!;
    fireEvent.input(address, { target: { value: "https://example.test/docs" } });
    fireEvent.submit(address.closest("form")!);
    await settle();
    fireEvent.click(document.querySelector(`.browser-bar [aria-label="${en("browser.back")}"]`)!);
    await settle();
    const previews = fake.calls.filter((c) => c.command === "preview_file").map((c) => c.args);
    expect(previews).toEqual([
      { path: "index.html", cwd: "/p" },
      { path: "/p/index.html", cwd: "/p" },
    ]);
    expect(document.querySelector<HTMLIFrameElement>(".browser-frame")?.src).toBe("http://127.0.0.1:4101/index.html");
  });

  it("two quick Back clicks leave the field and the frame on the same page, whatever order the answers come in", async () => {
    // Each page is served when the test answers it; going back, the first answer asked for comes last.
    const held: { path: string; answer: (value: unknown) => void }[] = [];
    fake.answers.set("preview_file", (args) => {
      const path = String(args?.path).replace(/^\/p\//, "");
      const answer = deferred<unknown>();
      held.push({ path, answer: answer.resolve });
      return answer.promise;
    });
    const serve = async (index: number) => {
      const request = held[index]!;
      request.answer({ url: `http://127.0.0.1:${4201 + index}/${request.path}`, path: `/p/${request.path}` });
      await settle();
    };
    await mount();
    await clickFolder("p");
    fireEvent.click(screen.getByLabelText(en("inspector.artifact")));
    fireEvent.click(screen.getByText(en("inspector.browser")));
    const address = () => document.querySelector<HTMLInputElement>(".browser-address")!;
    const frame = () => document.querySelector<HTMLIFrameElement>(".browser-frame")?.src ?? "";
    for (const [index, page] of ["a.html", "b.html", "c.html"].entries()) {
      fireEvent.input(address(), { target: { value: page } });
      fireEvent.submit(address().closest("form")!);
      await settle();
      await serve(index);
      await waitFor(() => expect(frame()).toMatch(new RegExp(`/${page}$`)));
    }
    const back = () => fireEvent.click(document.querySelector(`.browser-bar [aria-label="${en("browser.back")}"]`)!);
    back();
    back();
    await settle();
    expect(held).toHaveLength(5);
    await serve(4);
    await serve(3);
    expect(address().value).toBe("a.html");
    expect(frame()).toMatch(/\/a\.html$/);
  });

  it("a page in the Artifact tab opens as a project file even when its name looks like a host", async () => {
    fake.answers.set("preview_file", (args) => ({ url: "http://127.0.0.1:4300/index.html", path: `/p/${String(args?.path)}` }));
    await mount();
    await clickFolder("p");
    act(() => {
      agent.emit("rt1", { type: "message_start", message: { role: "assistant", content: [] } });
      agent.emit("rt1", {
        type: "message_end",
        message: { role: "assistant", content: [{ type: "toolCall", id: "w1", name: "write", arguments: { path: "blog.example.com/index.html", content: "<p>" } }] },
      });
    });
    fireEvent.click(screen.getByLabelText(en("inspector.artifact")));
    fireEvent.click(screen.getByText(en("inspector.artifact"), { selector: '[role="tab"]' }));
    fireEvent.click(screen.getByText(en("browser.openInApp")));
    await settle();
    expect(fake.calls.filter((c) => c.command === "preview_file").map((c) => c.args)).toEqual([{ path: "blog.example.com/index.html", cwd: "/p" }]);
    expect(document.querySelector<HTMLIFrameElement>(".browser-frame")?.src).toBe("http://127.0.0.1:4300/index.html");
  });

  it.each([
    ["javascript:alert(1)", "browser.refusedScheme"],
    ["ftp://example.test/", "browser.refusedScheme"],
  ])("refuses %s with its reason", async (text, key) => {
    await mount();
    await clickFolder("p");
    fireEvent.click(screen.getByLabelText(en("inspector.artifact")));
    fireEvent.click(screen.getByText(en("inspector.browser")));
    const address = document.querySelector<HTMLInputElement>(".browser-address")!;
    fireEvent.input(address, { target: { value: text } });
    fireEvent.submit(address.closest("form")!);
    await settle();
    expect(screen.getByText(en(key))).toBeTruthy();
  });
});

describe("account and keys", () => {
  it("a later usage answer of not_signed_in leaves for the sign-in screen", async () => {
    fake.answers.set("usage", () => JSON.stringify({ error: { code: "not_signed_in" } }));
    await mount();
    expect(onSignedOut).toHaveBeenCalled();
  });

  it("Ctrl+K toggles the search and Ctrl+, the settings", async () => {
    await mount();
    fireEvent.keyDown(window, { key: "K", ctrlKey: true });
    expect(document.querySelector(".search-modal")).not.toBeNull();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    expect(document.querySelector(".search-modal")).toBeNull();
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    expect(document.querySelector(".settings-page")).not.toBeNull();
  });

  it("Ctrl+[ and Ctrl+] step back and forward through the sections", async () => {
    await mount();
    fireEvent.click(screen.getByText(en("sidebar.memory")));
    await settle();
    const title = () => document.querySelector(".topbar-title")?.textContent ?? null;
    expect(title()).toBe(en("sidebar.memory"));
    fireEvent.keyDown(window, { key: "[", ctrlKey: true });
    await settle();
    expect(title()).toBeNull();
    fireEvent.keyDown(window, { key: "]", ctrlKey: true });
    await settle();
    expect(title()).toBe(en("sidebar.memory"));
  });
});

describe("with an agent that subscribes, starts and answers late", () => {
  const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  /** Waits in real time, letting the page draw, until the check holds. */
  const until = async (check: () => boolean, timeoutMs = 10_000) => {
    const end = Date.now() + timeoutMs;
    while (!check()) {
      if (Date.now() > end) throw new Error(`timed out: ${document.querySelector(".main")?.textContent?.slice(0, 300)} / ${document.querySelector(".sidebar")?.textContent?.slice(0, 300)}`);
      await act(async () => {
        await sleep(5);
      });
    }
  };
  const pause = (ms: number) =>
    act(async () => {
      await sleep(ms);
    });
  const box = () => document.querySelector<HTMLTextAreaElement>(".composer textarea");
  const sessionRow = (title: string) =>
    [...document.querySelectorAll<HTMLElement>(".folder-sessions-wrap .session-title")].find((el) => el.textContent === title) ?? null;
  const prompts = (id = "rt1") => agent.requests(id, "prompt").map((r) => String(r.message).replace(/^\[Cowork Mode[^\]]*\]\n\n/, ""));
  const notices = () => [...document.querySelectorAll(".note-error")].map((n) => n.textContent);
  const startDiscussion = async (text: string) => {
    fireEvent.click(screen.getByText(en("sidebar.discussion")));
    await settle();
    const field = document.querySelector<HTMLTextAreaElement>(".discussion-form textarea")!;
    fireEvent.input(field, { target: { value: text } });
    fireEvent.click(screen.getByRole("button", { name: en("modules.startDiscussion") }));
    return field;
  };
  beforeEach(() => {
    agent.delays = { listen: 5, start: 25, answer: 10 };
  });

  it("a discussion started with no project open waits for the new agent, then sends /plan and the prompt", async () => {
    await mount(["/p"]);
    await startDiscussion("plan the cache");
    await until(() => prompts().length === 2);
    expect(prompts()).toEqual(["/plan", "plan the cache"]);
    expect(agent.starts.map((s) => s.agent)).toEqual(["rt1"]);
    await until(() => box() !== null && !box()!.disabled);
    expect(notices()).toEqual([]);
  });

  it("an automation run from the search while the project's agent still starts waits for it", async () => {
    const nightly = { id: "a1", name: "Nightly notes", description: "", prompt: "summarise the day", mode: "coding" };
    localStorage.setItem("zandrel.desktop.automations.v1", JSON.stringify([nightly]));
    agent.delays.start = 60;
    await mount(["/p"]);
    fireEvent.click(document.querySelector('.folder-btn[title="/p"]')!);
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    await settle();
    fireEvent.input(document.querySelector(".search-modal input")!, { target: { value: "nightly" } });
    await settle();
    fireEvent.click(screen.getByText("Nightly notes"));
    await until(() => prompts().length === 1);
    expect(prompts()).toEqual(["summarise the day"]);
    await until(() => box() !== null && !box()!.disabled);
    expect(notices()).toEqual([]);
  });

  it("a discussion whose agent cannot start shows why and keeps the text in the box", async () => {
    agent.startFailure = "could not start the agent: no runtime";
    await mount(["/p"]);
    await startDiscussion("plan the cache");
    await until(() => document.querySelector(".banner") !== null);
    expect(document.querySelector(".banner")?.textContent).toContain("could not start the agent: no runtime");
    expect(prompts()).toEqual([]);
    await until(() => box()?.value === "plan the cache");
  });

  it("an extension's editor text reaches the box once, however often the user comes back", async () => {
    await mount();
    await clickFolder("p");
    await until(() => box() !== null && !box()!.disabled);
    act(() => agent.emit("rt1", { type: "extension_ui_request", id: "e1", method: "set_editor_text", text: "fix the parser" }));
    await until(() => box()?.value === "fix the parser");
    await clickFolder("q");
    await until(() => box() !== null && !box()!.disabled);
    await clickFolder("p");
    await until(() => box() !== null && !box()!.disabled);
    await pause(20);
    expect(box()?.value).toBe("fix the parser");
    // A composer shown anew does not meet the same draft again.
    fireEvent.click(screen.getByText(en("sidebar.memory")));
    await settle();
    fireEvent.click(document.querySelector('.folder-btn[title="/p"]')!);
    await until(() => box() !== null);
    await pause(20);
    expect(box()?.value).toBe("");
  });

  it("shows the background status under the composer", async () => {
    await mount();
    await clickFolder("p");
    await until(() => box() !== null && !box()!.disabled);
    act(() => agent.emit("rt1", { type: "extension_ui_request", id: "b1", method: "setStatus", statusKey: "zandrel-background", statusText: "Indexing 3 files" }));
    await until(() => screen.queryByText("Indexing 3 files") !== null);
  });

  const switches = (path: string) =>
    [...agent.sent.values()].flat().filter((r) => r.type === "switch_session" && r.sessionPath === path).length;
  const title = () => document.querySelector(".topbar-title")?.textContent ?? null;

  it("records a session in the history when it is opened, not when its agent has started", async () => {
    fake.answers.set("list_sessions", () => [summary("a")]);
    await mount();
    fireEvent.click(document.querySelector('.folder-btn[title="/p"]')!);
    await until(() => sessionRow("Chat a") !== null && box() !== null && !box()!.disabled);
    agent.delays.start = 60;
    fireEvent.click(sessionRow("Chat a")!);
    fireEvent.click(screen.getByText(en("sidebar.memory")));
    await until(() => switches("/p/a.jsonl") === 1);
    // The start goes on loading the conversation's state meanwhile.
    await until(() => !document.querySelector(".sidebar .session-dot"));
    await pause(150);
    expect(title()).toBe(en("sidebar.memory"));
    fireEvent.click(screen.getByLabelText(en("sidebar.back")));
    await settle();
    expect(title()).not.toBe(en("sidebar.memory"));
  });

  it("Back never reopens a deleted session", async () => {
    fake.answers.set("list_sessions", () => [summary("a")]);
    await mount();
    fireEvent.click(document.querySelector('.folder-btn[title="/p"]')!);
    await until(() => sessionRow("Chat a") !== null && box() !== null && !box()!.disabled);
    fireEvent.click(sessionRow("Chat a")!);
    await until(() => switches("/p/a.jsonl") === 1 && box() !== null && !box()!.disabled);
    fireEvent.click(screen.getByText(en("sidebar.memory")));
    await settle();
    fireEvent.contextMenu(sessionRow("Chat a")!, { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByText(en("session.delete")));
    fireEvent.click(screen.getByText(en("session.deleteConfirm")));
    await until(() => fake.calls.some((c) => c.command === "delete_session"));
    await pause(60);
    fireEvent.click(screen.getByLabelText(en("sidebar.back")));
    await pause(60);
    expect(switches("/p/a.jsonl")).toBe(1);
  });
});

describe("window-wide keys over layers", () => {
  it("act on the top layer only: under the settings Ctrl+K opens no search and Escape closes one layer", async () => {
    await mount();
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    await settle();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    await settle();
    expect(document.querySelector(".search-modal")).toBeNull();
    expect(document.querySelector(".settings-page")).not.toBeNull();
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    await settle();
    expect(document.querySelector(".settings-page")).toBeNull();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    await settle();
    expect(document.querySelector(".search-modal")).not.toBeNull();
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    await settle();
    expect(document.querySelector(".settings-page")).toBeNull();
  });
});
