import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatItem, DialogRequest } from "../../chat/types";
import { ActivityGroup } from "./ActivityGroup";
import { ConversationContext } from "./context";
import { MessageList, type MessageListProps } from "./MessageList";
import { TerminalBlock, type TerminalBlockProps } from "./TerminalBlock";
import { assistant, inEnglish, permissionDialog, tool } from "./test_support";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("TerminalBlock", () => {
  it.each<[Partial<TerminalBlockProps>, string]>([
    [{ state: "running" }, "running"],
    [{ state: "cancelled", exitCode: 3 }, "stopped"],
    [{ state: "done" }, "exit 0"],
    [{ state: "failed", exitCode: 2 }, "exit 2"],
    [{ state: "failed" }, "failed"],
  ])("%j shows %s", (props, text) => {
    render(inEnglish(<TerminalBlock shell="bash" command="ls" output="a" state="done" {...props} />));
    expect(document.querySelector(".terminal-state")?.textContent).toBe(text);
  });

  it("draws the prompt, command, output, tags and the stop button while running", () => {
    const onStop = vi.fn();
    render(inEnglish(<TerminalBlock shell="powershell" command="dir" output="x.txt" state="running" truncated own hidden onStop={onStop} />));
    expect(screen.getByLabelText("Command output").textContent).toBe("PS> dir\nx.txt\nThe output was shortened.");
    expect(screen.getByText("PowerShell")).toBeTruthy();
    expect(screen.getByText("You ran this")).toBeTruthy();
    expect(screen.getByText("not sent to the agent")).toBeTruthy();
    fireEvent.click(screen.getByText("Stop"));
    expect(onStop).toHaveBeenCalled();
  });
});

function group(blocks: Parameters<typeof ActivityGroup>[0]["blocks"], live = false, dialogs: DialogRequest[] = []) {
  const onAnswer = vi.fn();
  const onOpenBrowser = vi.fn();
  const toolDialogs = new Map(dialogs.map((d) => [d.permission?.toolCallId ?? "", [d]]));
  const view = render(
    inEnglish(
      <ConversationContext.Provider value={{ toolDialogs, firstDialogId: dialogs[0]?.id ?? null, onAnswer, onOpenBrowser }}>
        <ActivityGroup blocks={blocks} live={live} project="/p" />
      </ConversationContext.Provider>,
    ),
  );
  return { onAnswer, onOpenBrowser, view };
}

const toggleText = () => document.querySelector(".timeline-toggle")?.textContent;

describe("ActivityGroup", () => {
  it.each([
    { blocks: [{ kind: "thinking" as const, text: "hm" }], summary: "Processed" },
    { blocks: [tool("a", "read", { path: "x" }), tool("b", "bash", {}, { status: "error" })], summary: "Ran 2 tools, 1 failed" },
    { blocks: [tool("a", "read", { path: "x" })], summary: "Ran 1 tool" },
  ])("summarises a finished group as $summary and stays closed", ({ blocks, summary }) => {
    group(blocks);
    expect(toggleText()).toBe(summary);
    expect(document.querySelector(".timeline-rail")).toBeNull();
  });

  it("opens while working, counts seconds, and closes by itself when done", () => {
    vi.useFakeTimers();
    const running = [tool("a", "bash", { command: "make" }, { status: "running" })];
    const { view } = group(running);
    expect(toggleText()).toBe("Running");
    expect(document.querySelector(".timeline-rail")).not.toBeNull();
    act(() => void vi.advanceTimersByTime(3000));
    expect(toggleText()).toBe("Running · 3s");
    view.rerender(
      inEnglish(
        <ActivityGroup blocks={[tool("a", "bash", { command: "make" })]} live={false} project="/p" />,
      ),
    );
    expect(toggleText()).toBe("Ran 1 tool");
    expect(document.querySelector(".timeline-rail")).toBeNull();
  });

  it("keeps a group with a waiting dialog open and draws the card under its step instead of the detail", () => {
    const { onAnswer } = group([tool("t1", "bash", { command: "rm" }, { status: "done", output: "ok" })], false, [permissionDialog("d1")]);
    fireEvent.click(screen.getByText("Ran 1 tool"));
    expect(document.querySelector(".timeline-rail")).not.toBeNull();
    expect(document.querySelector(".terminal")).toBeNull();
    fireEvent.click(screen.getByText("Allow once"));
    expect(onAnswer).toHaveBeenCalledWith("d1", { value: "Allow" });
  });

  it("expands steps into their detail", () => {
    group([
      tool("b", "bash", { command: "make" }, { status: "error", output: "bad\nCommand exited with code 7" }),
      tool("e", "edit", { path: "src/a.ts" }, { diff: "--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y" }),
      tool("r", "read", { path: "a" }, { output: "  " }),
      tool("w", "write", { path: "site/index.html" }),
    ]);
    fireEvent.click(screen.getByText("Ran 4 tools, 1 failed"));
    fireEvent.click(screen.getByText("Run command"));
    expect(document.querySelector(".terminal-state")?.textContent).toBe("exit 7");
    fireEvent.click(screen.getByText("Edit file"));
    expect([...document.querySelectorAll(".diff-row")].map((r) => r.className)).toEqual([
      "diff-row",
      "diff-row",
      "diff-row diff-row-hunk",
      "diff-row diff-row-del",
      "diff-row diff-row-add",
    ]);
    fireEvent.click(screen.getByText("Read file"));
    expect(screen.getByText("(no output)")).toBeTruthy();
    // A successful write has nothing to expand.
    expect(screen.getByText("Write file").closest("button")).toBeNull();
  });

  it("offers to open a written page in the app", () => {
    const { onOpenBrowser } = group([tool("w", "write", { path: "site/index.html" })]);
    fireEvent.click(screen.getByText("Ran 1 tool"));
    expect(screen.getByText("index.html")).toBeTruthy();
    fireEvent.click(screen.getByText("Open in app"));
    expect(onOpenBrowser).toHaveBeenCalledWith("site/index.html");
  });

  it("draws a to-do list for a to-do write and the output when its rows are not valid", () => {
    group([
      tool("a", "todowrite", { todos: [{ content: "Ship", status: "in_progress", priority: "high" }] }),
      tool("b", "todowrite", { todos: [{ content: 3 }] }, { output: "stored" }),
    ]);
    fireEvent.click(screen.getByText("Ran 2 tools"));
    const [first, second] = screen.getAllByText("Update todos");
    fireEvent.click(first!);
    fireEvent.click(second!);
    expect(screen.getByText("Ship").closest("li")?.title).toBe("In progress");
    expect(screen.getByText("stored")).toBeTruthy();
  });
});

const user = (id: string, text = "question"): ChatItem => ({ kind: "user", id, text });
const answer = (id: string, text: string) => assistant(id, [{ kind: "text", text }]);

function list(props: Partial<MessageListProps>) {
  const callbacks = {
    onBranch: vi.fn(),
    onAtBottomChange: vi.fn(),
    onOpenFolder: vi.fn(),
    onPickRecent: vi.fn(),
    onUsePrompt: vi.fn(),
    onInspect: vi.fn(),
    onReuseText: vi.fn(),
    onAnswer: vi.fn(),
    onOpenBrowser: vi.fn(),
    onStopShell: vi.fn(),
  };
  const all: MessageListProps = {
    workspaceMode: "coding",
    items: [],
    running: false,
    project: "/home/me/app",
    recent: [],
    sessions: [],
    scrollSignal: 0,
    canBranch: true,
    dialogs: [],
    shell: "bash",
    ...callbacks,
    ...props,
  };
  const view = render(inEnglish(<MessageList {...all} />));
  return { ...callbacks, view, all };
}

describe("MessageList", () => {
  it("shows the welcome view without items", () => {
    list({});
    expect(screen.getByText("What should we work on?")).toBeTruthy();
    expect(screen.getByText("app")).toBeTruthy();
  });

  it("draws every kind of item and closes with the live row while running", () => {
    list({
      running: true,
      items: [
        user("u1", "hello"),
        { kind: "shell", id: "s1", command: "ls", status: "failed", output: "", excludeFromContext: true },
        { kind: "notice", id: "n1", level: "warning", text: "Careful" },
        { kind: "compaction", id: "c1", status: "done", reason: "manual", tokensBefore: 100, tokensAfter: 10 },
        answer("a1", "done"),
      ],
    });
    expect(screen.getByText("hello")).toBeTruthy();
    expect(screen.getByText("not sent to the agent")).toBeTruthy();
    expect(screen.getByText("Careful")).toBeTruthy();
    expect(screen.getByText("100 → 10 tokens")).toBeTruthy();
    expect(screen.getByText("Thinking…")).toBeTruthy();
    // While running no turn shows its change summary.
    expect(screen.queryByText(/Edited/)).toBeNull();
  });

  it("gives actions and the turn's changes only to the item that ends a turn", () => {
    const { onInspect, onReuseText, onBranch } = list({
      items: [
        user("u1"),
        assistant("a1", [{ kind: "text", text: "looking" }, tool("e1", "edit", { path: "a.ts", newText: "x" })]),
        { kind: "compaction", id: "c1", status: "running", reason: "manual" },
        answer("a2", "all done"),
        user("u2"),
        answer("a3", "second"),
      ],
    });
    const actionRows = document.querySelectorAll(".msg-actions");
    expect(actionRows).toHaveLength(2);
    expect(screen.getAllByText("Edited 1 file")).toHaveLength(1);
    fireEvent.click(screen.getByText("Review"));
    fireEvent.click(screen.getByText("a.ts"));
    expect(onInspect.mock.calls).toEqual([["source", ""], ["source", "e1"]]);
    fireEvent.click(screen.getAllByLabelText("Send to composer")[0]!);
    expect(onReuseText).toHaveBeenCalledWith("all done");
    fireEvent.click(screen.getAllByLabelText("Create a new branch from here")[1]!);
    expect(onBranch).toHaveBeenCalledWith("a3");
  });

  it("puts dialogs of unknown tools after the items", () => {
    list({ items: [user("u1")], dialogs: [permissionDialog("d1", { toolCallId: "elsewhere" })] });
    const inner = document.querySelector(".messages-inner")!;
    expect(inner.lastElementChild?.classList.contains("question-stack")).toBe(true);
  });

  it("keeps an open link warning when the message that asked for it is merged into its turn", () => {
    const steps = assistant("a1", [tool("t1", "bash", { command: "ls" })]);
    const said = answer("a2", "Run ./deploy.sh next");
    const { view, all } = list({ running: true, items: [user("u1"), steps, said] });
    fireEvent.click(screen.getByRole("button", { name: /deploy\.sh/ }));
    expect(screen.getByRole("dialog").textContent).toContain("Open executable file?");
    // The agent goes on with another tool step: the answer becomes a step of the merged turn.
    const more = assistant("a3", [tool("t2", "bash", { command: "pwd" }, { status: "running" })], { streaming: true });
    view.rerender(inEnglish(<MessageList {...all} running items={[user("u1"), steps, said, more]} />));
    expect(document.querySelectorAll(".msg-assistant")).toHaveLength(1);
    expect(screen.getByRole("dialog").querySelector("pre")?.textContent).toBe("./deploy.sh");
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps following a fast stream whose content outgrows the list's own scrolling", () => {
    const { view, all, onAtBottomChange } = list({ running: true, items: [user("u1")] });
    const el = document.querySelector(".messages") as HTMLDivElement;
    let height = 1000;
    Object.defineProperty(el, "scrollHeight", { configurable: true, get: () => height });
    Object.defineProperty(el, "clientHeight", { configurable: true, value: 200 });
    const draw = (text: string) => view.rerender(inEnglish(<MessageList {...all} items={[user("u1"), answer("a1", text)]} />));
    draw("one");
    expect(el.scrollTop).toBe(1000);
    // More text arrived before the scroll event of that jump was handled.
    height = 1600;
    fireEvent.scroll(el);
    expect(onAtBottomChange).toHaveBeenLastCalledWith(true);
    draw("one two");
    expect(el.scrollTop).toBe(1600);
    // The user scrolls up: now the list stays where it is.
    el.scrollTop = 900;
    fireEvent.scroll(el);
    expect(onAtBottomChange).toHaveBeenLastCalledWith(false);
    height = 2000;
    draw("one two three");
    expect(el.scrollTop).toBe(900);
  });

  it("does not follow a run's end while the user reads older messages, and sticks again on the scroll signal", () => {
    const { view, all, onAtBottomChange } = list({ items: [user("u1")], running: true });
    const el = document.querySelector(".messages") as HTMLDivElement;
    Object.defineProperty(el, "scrollHeight", { configurable: true, value: 1000 });
    Object.defineProperty(el, "clientHeight", { configurable: true, value: 200 });
    el.scrollTop = 100;
    fireEvent.scroll(el);
    expect(onAtBottomChange).toHaveBeenLastCalledWith(false);
    view.rerender(inEnglish(<MessageList {...all} running={false} items={[user("u1"), answer("a1", "fin")]} />));
    expect(el.scrollTop).toBe(100);
    el.scrollTo = undefined as never;
    view.rerender(inEnglish(<MessageList {...all} running={false} items={[user("u1"), answer("a1", "fin")]} scrollSignal={1} />));
    expect(el.scrollTop).toBe(1000);
    expect(onAtBottomChange).toHaveBeenLastCalledWith(true);
  });
});
