import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SessionSummary } from "../../shell/bridge";
import { AssistantMessage } from "./AssistantMessage";
import { ChangeSummaryCard } from "./ChangeSummaryCard";
import { TodoPanel } from "./TodoPanel";
import { UserImages } from "./UserImages";
import { WelcomeView, type WelcomeViewProps } from "./WelcomeView";
import { assistant, inEnglish } from "./test_support";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("UserImages", () => {
  const images = [
    { type: "image" as const, data: "AAA", mimeType: "image/png" },
    { type: "image" as const, data: "BBB", mimeType: "image/jpeg" },
  ];

  it.each([
    { outcome: "copied", copy: async () => {}, toast: "Image copied" },
    { outcome: "failed", copy: async () => Promise.reject(new Error("denied")), toast: "Could not copy image" },
  ])("shows a toast for 1.6 s when a copy $outcome", async ({ copy, toast }) => {
    vi.useFakeTimers();
    const copyImage = vi.fn(copy);
    render(inEnglish(<UserImages images={images} copyImage={copyImage} />));
    fireEvent.contextMenu(screen.getByAltText("Image preview 2"));
    await act(async () => {
      fireEvent.click(screen.getByText("Copy image"));
      for (let i = 0; i < 5; i += 1) await Promise.resolve();
    });
    expect(copyImage).toHaveBeenCalledWith("data:image/jpeg;base64,BBB");
    expect(screen.getByRole("status").textContent).toBe(toast);
    act(() => void vi.advanceTimersByTime(1600));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("opens the viewer at the clicked image", () => {
    render(inEnglish(<UserImages images={images} />));
    fireEvent.click(screen.getByAltText("Image preview 2"));
    expect(screen.getByText("2 / 2")).toBeTruthy();
  });
});

describe("TodoPanel and ChangeSummaryCard", () => {
  it("shows progress and folds its body", () => {
    render(
      inEnglish(
        <TodoPanel
          todos={[
            { content: "Plan", status: "completed", priority: "high" },
            { content: "Build", status: "in_progress", priority: "high" },
            { content: "Drop", status: "cancelled", priority: "low" },
          ]}
        />,
      ),
    );
    expect(screen.getByText("1/3 done")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("33");
    fireEvent.click(screen.getByText("Tasks"));
    expect(screen.queryByText("Build")).toBeNull();
  });

  it("draws nothing without to-dos", () => {
    const { container } = render(inEnglish(<TodoPanel todos={[]} />));
    expect(container.innerHTML).toBe("");
  });

  it("shows three files, then all of them on request", () => {
    const files = ["a", "b", "c", "d", "e"].map((p, i) => ({ path: `${p}.ts`, added: i, removed: 0, toolId: `t${i}` }));
    const onOpenFile = vi.fn();
    render(inEnglish(<ChangeSummaryCard summary={{ files, added: 10, removed: 0 }} onReview={() => {}} onOpenFile={onOpenFile} />));
    expect(screen.getByText("Edited 5 files")).toBeTruthy();
    expect(document.querySelectorAll(".tool-file-row")).toHaveLength(3);
    fireEvent.click(screen.getByText("Show 2 more files"));
    fireEvent.click(screen.getByText("e.ts"));
    expect(onOpenFile).toHaveBeenCalledWith("t4");
    fireEvent.click(screen.getByText("Show fewer files"));
    expect(document.querySelectorAll(".tool-file-row")).toHaveLength(3);
  });
});

describe("WelcomeView", () => {
  const base: WelcomeViewProps = {
    workspaceMode: "coding",
    project: null,
    recent: ["/a/one", "/a/two", "/a/three", "/a/four", "/a/five"],
    sessions: [],
    onOpenFolder: () => {},
    onPickRecent: () => {},
  };

  it.each([
    { mode: "coding", project: null, title: "Choose a project folder", subtitle: "Choose a workspace or open a new folder to start." },
    { mode: "coding", project: "/p/app", title: "What should we work on?", subtitle: "How can Zandrel help you today?" },
    { mode: "cowork", project: "/p/app", title: "Think, plan, and write together", subtitle: "Draft briefs, specs, rollout tables, and workspace documentation with Zandrel." },
  ])("$mode with project $project", ({ mode, project, title, subtitle }) => {
    render(inEnglish(<WelcomeView {...base} workspaceMode={mode} project={project} />));
    expect(screen.getByRole("heading").textContent).toBe(title);
    expect(screen.getByText(subtitle)).toBeTruthy();
  });

  it("offers folders without a project: four recent chips, and the open button primary only alone", () => {
    const onPickRecent = vi.fn();
    render(inEnglish(<WelcomeView {...base} onPickRecent={onPickRecent} />));
    expect(screen.getByText("Open folder…").classList.contains("btn-primary")).toBe(true);
    expect(document.querySelectorAll(".welcome-chip")).toHaveLength(4);
    fireEvent.click(screen.getByText("two"));
    expect(onPickRecent).toHaveBeenCalledWith("/a/two");
    cleanup();
    render(inEnglish(<WelcomeView {...base} onNewTask={() => {}} />));
    expect(screen.getByText("Open folder…").classList.contains("btn-primary")).toBe(false);
    expect(screen.getByText("New workspace").classList.contains("btn-primary")).toBe(true);
  });

  it("sends a starter's prompt in cowork mode and maps sessions onto days", () => {
    const onUsePrompt = vi.fn();
    const now = new Date(2026, 2, 10, 9);
    const sessions = [0, 0, 0, 0].map((_, i) => ({ path: `${i}`, id: `${i}`, title: "t", modified_ms: now.getTime() - i, parent_path: null }) as SessionSummary);
    render(inEnglish(<WelcomeView {...base} workspaceMode="cowork" project="/p/app" sessions={sessions} onUsePrompt={onUsePrompt} now={now} />));
    fireEvent.click(document.querySelector(".cowork-starter-card")!);
    expect(onUsePrompt).toHaveBeenCalledWith(expect.any(String));
    const cells = document.querySelectorAll(".activity-cell");
    expect(cells).toHaveLength(252);
    expect(cells[251]?.className).toBe("activity-cell level-3");
    expect([cells[0]?.getAttribute("title"), cells[251]?.getAttribute("title")]).toEqual([
      `${new Date(2026, 2, 10 - 251).toLocaleDateString("en")}: 0`,
      `${now.toLocaleDateString("en")}: 4`,
    ]);
  });
});

describe("AssistantMessage actions", () => {
  const item = assistant("a1", [
    { kind: "text", text: "First **part**" },
    { kind: "text", text: "" },
    { kind: "text", text: "Second" },
  ]);
  const show = (copyText: (text: string) => Promise<void>, extra: { canBranch?: boolean; streaming?: boolean } = {}) =>
    render(
      inEnglish(
        <AssistantMessage
          item={{ ...item, streaming: extra.streaming ?? false }}
          project="/p"
          showActions
          canBranch={extra.canBranch ?? false}
          onBranch={() => {}}
          onInspect={() => {}}
          onReuse={() => {}}
          copyText={copyText}
        />,
      ),
    );

  it.each([
    { outcome: "succeeds", copy: async () => {}, label: "Copied" },
    { outcome: "fails", copy: async () => Promise.reject(new Error("no")), label: "Copy" },
  ])("copies the joined text; when the copy $outcome the button reads $label", async ({ copy, label }) => {
    vi.useFakeTimers();
    const copyText = vi.fn(copy);
    show(copyText);
    await act(async () => {
      fireEvent.click(screen.getByLabelText("Copy"));
      for (let i = 0; i < 5; i += 1) await Promise.resolve();
    });
    expect(copyText).toHaveBeenCalledWith("First **part**\n\nSecond");
    expect(screen.getByLabelText(label)).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1600));
    expect(screen.getByLabelText("Copy")).toBeTruthy();
  });

  it("toggles the rating, disables branching when it is not allowed, and hides actions while streaming", () => {
    show(async () => {});
    const up = screen.getByLabelText("Helpful");
    fireEvent.click(up);
    expect(up.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByLabelText("Not helpful"));
    expect(up.getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByLabelText("Not helpful").getAttribute("aria-pressed")).toBe("true");
    expect((screen.getByLabelText("Create a new branch from here") as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    show(async () => {}, { streaming: true });
    expect(document.querySelector(".msg-actions")).toBeNull();
  });
});
