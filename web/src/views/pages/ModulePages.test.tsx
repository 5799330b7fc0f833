import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import type { Automation, Site } from "../../appearance";
import { COWORK_STARTERS } from "../../shared";
import { renderEn } from "../testing/render";
import { ModulePages, type ModulePagesProps } from "./ModulePages";

const session = { path: "/s/1.jsonl", id: "1", title: "", modified_ms: Date.now(), parent_path: null };

function setup(over: Partial<ModulePagesProps>) {
  const props: ModulePagesProps = {
    section: "projects",
    project: "/home/me/app",
    git: "main",
    recent: ["/home/me/app", "/home/me/notes"],
    sessions: [session],
    planOn: false,
    busy: false,
    sites: [],
    automations: [],
    capabilities: null,
    commands: [],
    onOpenFolder: vi.fn(),
    onSelectProject: vi.fn(),
    onOpenSession: vi.fn(),
    onStartPrompt: vi.fn(),
    onSaveSites: vi.fn(),
    onSaveAutomations: vi.fn(),
    onOpenSite: vi.fn(),
    onRunCommand: vi.fn(),
    onTogglePlan: vi.fn(),
    ...over,
  };
  renderEn(<ModulePages {...props} />);
  return props;
}

describe("Projects", () => {
  it("shows the open project first with its branch and sessions, once", () => {
    const props = setup({ recent: ["/home/me/notes", "/home/me/app"] });
    const cards = document.querySelectorAll("[data-folder]");
    expect([...cards].map((c) => c.getAttribute("data-folder"))).toEqual(["/home/me/app", "/home/me/notes"]);
    expect(screen.getByText("main")).toBeTruthy();
    fireEvent.click(screen.getByText("Untitled chat"));
    expect(props.onOpenSession).toHaveBeenCalledWith(session);
    fireEvent.click(screen.getAllByRole("button", { name: "Open workspace" })[1]!);
    expect(props.onSelectProject).toHaveBeenCalledWith("/home/me/notes");
  });

  it("without any folder offers to open one", () => {
    const props = setup({ project: null, recent: [] });
    expect(screen.getByText(/The agent works inside one folder/)).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Open folder…" })[1]!);
    expect(props.onOpenFolder).toHaveBeenCalled();
  });
});

describe("Discussion", () => {
  it("starts a trimmed discussion in cowork plan mode and clears the field", () => {
    const props = setup({ section: "discussion" });
    const field = screen.getByPlaceholderText(/Ask a question about the project/) as HTMLTextAreaElement;
    const start = screen.getByRole("button", { name: "Start discussion" }) as HTMLButtonElement;
    fireEvent.input(field, { target: { value: "   " } });
    expect(start.disabled).toBe(true);
    fireEvent.input(field, { target: { value: "  plan the cache " } });
    fireEvent.click(start);
    expect(props.onStartPrompt).toHaveBeenCalledWith("plan the cache", { cowork: true, plan: true });
    expect(field.value).toBe("");
    fireEvent.click(screen.getByText(COWORK_STARTERS[2]!.title));
    expect(props.onStartPrompt).toHaveBeenLastCalledWith(COWORK_STARTERS[2]!.prompt, { cowork: true, plan: true });
  });

  it("gives the text back when the discussion did not reach the agent", async () => {
    const props = setup({ section: "discussion", onStartPrompt: vi.fn(async () => false) });
    const field = screen.getByPlaceholderText(/Ask a question about the project/) as HTMLTextAreaElement;
    fireEvent.input(field, { target: { value: "plan the cache" } });
    fireEvent.click(screen.getByRole("button", { name: "Start discussion" }));
    expect(props.onStartPrompt).toHaveBeenCalled();
    await vi.waitFor(() => expect(field.value).toBe("plan the cache"));
  });

  it("shows the plan toggle only with a project", () => {
    setup({ section: "discussion", project: null });
    expect(screen.queryByRole("button", { name: "Plan mode" })).toBe(null);
  });
});

describe("Sites and Automations", () => {
  it("adds a site in front and saves; deleting saves at once", () => {
    const sites: Site[] = [{ id: "site-1", name: "Old", url: "http://old", kind: "App" }];
    const props = setup({ section: "sites", sites });
    fireEvent.input(screen.getByPlaceholderText("http://localhost:3000"), { target: { value: "localhost:8080" } });
    fireEvent.click(screen.getByRole("button", { name: "Add site" }));
    const saved = vi.mocked(props.onSaveSites).mock.calls[0]![0];
    expect(saved.map((s) => [s.name, s.url, s.kind])).toEqual([
      ["localhost:8080", "http://localhost:8080", "Custom"],
      ["Old", "http://old", "App"],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(props.onOpenSite).toHaveBeenCalledWith("http://old");
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(props.onSaveSites).toHaveBeenLastCalledWith([]);
  });

  it("Run now stamps the run, saves and starts the prompt in its mode", () => {
    const automations: Automation[] = [{ id: "a", name: "Brief", description: "d", prompt: "write it", mode: "cowork" }];
    const props = setup({ section: "automations", automations });
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    expect(vi.mocked(props.onSaveAutomations).mock.calls[0]![0][0]!.lastRunAt).toEqual(expect.any(Number));
    expect(props.onStartPrompt).toHaveBeenCalledWith("write it", { cowork: true });
  });

  it("the new-automation form saves a trimmed automation and closes", () => {
    const props = setup({ section: "automations" });
    fireEvent.click(screen.getByRole("button", { name: "New automation" }));
    fireEvent.input(screen.getByPlaceholderText("Workflow name…"), { target: { value: " Nightly " } });
    fireEvent.input(screen.getByPlaceholderText("Instruction for Zandrel to execute…"), { target: { value: " run tests " } });
    fireEvent.change(screen.getByDisplayValue("Coding"), { target: { value: "cowork" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(vi.mocked(props.onSaveAutomations).mock.calls[0]![0]).toEqual([
      { id: expect.stringMatching(/^auto-\d+$/), name: "Nightly", description: "run tests", prompt: "run tests", mode: "cowork" },
    ]);
    expect(screen.queryByPlaceholderText("Workflow name…")).toBe(null);
  });
});

describe("Extensions", () => {
  it("without capabilities says the agent is not running; quick commands need a project", () => {
    setup({ section: "extensions", project: null });
    expect(screen.getByText(/The agent is not running/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "/help" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists tools, servers and commands from the capabilities", () => {
    const props = setup({
      section: "extensions",
      planOn: true,
      capabilities: {
        platform: "linux",
        shell: "bash",
        tools: [{ name: "read", description: "Reads", active: false, source: "builtin" }],
        mcp: [
          { name: "db", tools: 4, status: "connected" },
          { name: "web", tools: 0, status: "connecting" },
        ],
      },
      commands: [{ name: "deploy", description: "Ships it", source: "extension" }],
    });
    expect(screen.getByText("Command tool: bash on linux")).toBeTruthy();
    expect(screen.getByText("off")).toBeTruthy();
    expect(screen.getByText("4 tools")).toBeTruthy();
    expect(screen.getByText("connecting")).toBeTruthy();
    expect(screen.getByText("/deploy")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "/plan (Plan mode on)" }));
    expect(props.onRunCommand).toHaveBeenCalledWith("/plan");
  });
});
