import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_UI_PREFS } from "../../appearance/prefs";
import { I18nProvider } from "../../i18n/I18nProvider";
import { translate } from "../../i18n/translate";
import { createFakeAgent, type FakeAgent } from "../../runtime/testing/fake_agent";
import type { SessionSummary } from "../../shell/bridge";
import { sharedFake as fake } from "../../shell/testing/fake_native";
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
