import { readFileSync } from "node:fs";
import { join } from "node:path";
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import type { SessionSummary } from "../../shell/bridge";
import { clampToWindow } from "./SessionContextMenu";
import { Sidebar, type SidebarProps } from "./Sidebar";

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

afterEach(cleanup);

const session: SessionSummary = { path: "/s/a.jsonl", id: "a", title: "Fix the upload", modified_ms: 1, parent_path: null };

function renderSidebar(over: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    project: "/home/me/app",
    recent: ["/home/me/app"],
    sessions: [session],
    activeSession: null,
    usage: null,
    runningSessions: new Set(),
    waitingSessions: new Set(),
    workspaceMode: "coding",
    section: "chat",
    canBack: false,
    canForward: false,
    archived: new Set(),
    onToggleSidebar: vi.fn(),
    onBack: vi.fn(),
    onForward: vi.fn(),
    onWorkspaceMode: vi.fn(),
    onSection: vi.fn(),
    onOpenSearch: vi.fn(),
    onOpenFolder: vi.fn(),
    onNewTask: vi.fn(),
    onPickRecent: vi.fn(),
    onNewChat: vi.fn(),
    onNewSessionIn: vi.fn(),
    onOpenSession: vi.fn(),
    onRenameSession: vi.fn(),
    onForkSession: vi.fn(),
    onArchiveSession: vi.fn(),
    onDeleteSession: vi.fn(),
    onSettings: vi.fn(),
    ...over,
  };
  render(
    <I18nProvider language="en">
      <Sidebar {...props} />
    </I18nProvider>,
  );
  return props;
}

function startRename() {
  fireEvent.contextMenu(screen.getByText("Fix the upload"), { clientX: 10, clientY: 10 });
  fireEvent.click(screen.getByText("Rename"));
  return document.querySelector<HTMLInputElement>(".session-rename")!;
}

describe("inline rename", () => {
  it.each([
    ["Enter with a new name sends it once", (f: HTMLInputElement) => {
      fireEvent.input(f, { target: { value: "  Better name " } });
      fireEvent.keyDown(f, { key: "Enter" });
      fireEvent.focusOut(f);
    }, [["Better name"]]],
    ["the same title sends nothing", (f: HTMLInputElement) => fireEvent.keyDown(f, { key: "Enter" }), []],
    ["blanks send nothing", (f: HTMLInputElement) => {
      fireEvent.input(f, { target: { value: "   " } });
      fireEvent.keyDown(f, { key: "Enter" });
    }, []],
    ["Escape then leaving the field sends nothing", (f: HTMLInputElement) => {
      fireEvent.input(f, { target: { value: "Other" } });
      fireEvent.keyDown(f, { key: "Escape" });
      fireEvent.focusOut(f);
    }, []],
    ["leaving the field commits", (f: HTMLInputElement) => {
      fireEvent.input(f, { target: { value: "Other" } });
      fireEvent.focusOut(f);
    }, [["Other"]]],
  ])("%s", (_, act, sent) => {
    const props = renderSidebar();
    const field = startRename();
    expect(field.maxLength).toBe(200);
    act(field);
    expect(vi.mocked(props.onRenameSession).mock.calls.map((c) => [c[1]])).toEqual(sent);
  });
});

describe("session context menu", () => {
  it("the first click on Delete arms it, the second deletes", () => {
    const props = renderSidebar();
    fireEvent.contextMenu(screen.getByText("Fix the upload"), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByText("Delete"));
    expect(props.onDeleteSession).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Click again to delete for good"));
    expect(props.onDeleteSession).toHaveBeenCalledWith(session);
    expect(document.querySelector(".ctx-menu")).toBeNull();
  });

  it("offers Unarchive for an archived session", () => {
    const props = renderSidebar({ archived: new Set([session.path]) });
    fireEvent.click(screen.getByText("Archived (1)"));
    fireEvent.contextMenu(screen.getByText("Fix the upload"), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByText("Unarchive"));
    expect(props.onArchiveSession).toHaveBeenCalledWith(session, false);
  });

  it.each([
    [990, 180, 1180, 990],
    [1100, 180, 1180, 996],
    [-20, 180, 1180, 4],
  ])("a menu opened at %i, %i wide, in a window %i wide starts at %i", (x, width, room, expected) => {
    expect(clampToWindow(x, width, room)).toBe(expected);
  });
});

describe("folders", () => {
  it("with no folder at all, one row opens the folder dialog", () => {
    const props = renderSidebar({ project: null, recent: [], sessions: [] });
    fireEvent.click(screen.getByText("Open folder…"));
    expect(props.onOpenFolder).toHaveBeenCalled();
  });

  it("clicking another folder shows chat and picks it", () => {
    const props = renderSidebar({ recent: ["/home/me/app", "/home/me/notes"] });
    fireEvent.click(screen.getByText("notes"));
    expect(props.onSection).toHaveBeenCalledWith("chat");
    expect(props.onPickRecent).toHaveBeenCalledWith("/home/me/notes");
  });

  it("New Task starts a chat with a project open, else opens the new-task dialog", () => {
    const withProject = renderSidebar();
    fireEvent.click(screen.getByText("New Task"));
    expect(withProject.onNewChat).toHaveBeenCalled();
    cleanup();
    const without = renderSidebar({ project: null });
    fireEvent.click(screen.getByText("New Task"));
    expect(without.onNewTask).toHaveBeenCalled();
    expect(without.onNewChat).not.toHaveBeenCalled();
  });
});

describe("session rows from the keyboard", () => {
  const row = () => screen.getByText("Fix the upload").closest(".session-item") as HTMLElement;

  it.each([
    { key: "Enter", opens: true },
    { key: " ", opens: true },
    { key: "a", opens: false },
  ])("$key on a row opens it: $opens", ({ key, opens }) => {
    const props = renderSidebar();
    fireEvent.keyDown(row(), { key });
    expect(props.onOpenSession).toHaveBeenCalledTimes(opens ? 1 : 0);
  });

  it("keeps the rows of a collapsed folder out of the tab order", () => {
    renderSidebar();
    expect(row().tabIndex).toBe(0);
    fireEvent.click(screen.getByText("app"));
    expect(row().tabIndex).toBe(-1);
    expect(row().closest(".folder-sessions-wrap")?.getAttribute("aria-hidden")).toBe("true");
    fireEvent.click(screen.getByText("app"));
    expect(row().tabIndex).toBe(0);
  });
});

describe("the branch toggle's chevron", () => {
  // The drawn direction is the icon's own (right 0°, down 90°) turned by the style sheet's rotation.
  const css = readFileSync(join(__dirname, "../../styles/sidebar.css"), "utf8");
  const turn = Number(/\.session-twist\.rotated\s*\{[^}]*rotate\((-?\d+)deg\)/.exec(css)?.[1] ?? 0);
  const direction = (button: HTMLElement) => {
    const path = button.querySelector("path")?.getAttribute("d");
    const own = path === "m9 6 6 6-6 6" ? 0 : path === "m6 9 6 6 6-6" ? 90 : NaN;
    return (own + (button.classList.contains("rotated") ? turn : 0)) % 360;
  };
  const child: SessionSummary = { path: "/s/b.jsonl", id: "b", title: "Branch", modified_ms: 2, parent_path: "/s/a.jsonl" };

  it("points right while collapsed and down while open", () => {
    renderSidebar({ sessions: [session, child] });
    const open = screen.getByTitle("Hide branches");
    expect(direction(open)).toBe(90);
    fireEvent.click(open);
    expect(direction(screen.getByTitle("Show branches (1)"))).toBe(0);
  });
});
