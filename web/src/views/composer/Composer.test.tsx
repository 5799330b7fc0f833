import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { Composer, type ComposerProps } from "./Composer";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

function setup(props: Partial<ComposerProps> = {}) {
  const callbacks = {
    onSend: vi.fn(),
    onStop: vi.fn(),
    onModel: vi.fn(),
    onThinkingLevel: vi.fn(),
    onMode: vi.fn(),
    onTogglePlan: vi.fn(),
    onCompact: vi.fn(),
    onOpenSection: vi.fn(),
    onOpenSession: vi.fn(),
    onOpenChanges: vi.fn(),
    onScrollBottom: vi.fn(),
    onChangeFolder: vi.fn(),
    onSettings: vi.fn(),
    onSteerQueued: vi.fn(),
    onEditQueued: vi.fn(),
    onCancelQueued: vi.fn(),
  };
  const all: ComposerProps = {
    project: "/home/me/app",
    git: { branch: "main", dirty: 2 },
    projectFiles: ["src/a.ts", "src/b.ts", "README.md"],
    sessions: [],
    commands: [],
    workspaceMode: "coding",
    planOn: false,
    hasMessages: true,
    atBottom: true,
    changes: { files: [], added: 0, removed: 0 },
    contextStats: { tokens: 1, contextWindow: 2, percent: 49.6, toolCalls: 0, totalMessages: 2 },
    models: [
      { id: "large", name: "Large", provider: "zandrel", contextWindow: 200_000 },
      { id: "pro", name: "🔒 Pro", provider: "zandrel" },
    ],
    model: { id: "large", name: "Large", provider: "zandrel", contextWindow: 200_000 },
    thinkingLevel: "high",
    thinkingLevels: [],
    mode: "ask",
    running: false,
    compacting: false,
    queued: [],
    disabled: false,
    externalDraft: null,
    readClipboardImage: vi.fn(async () => null),
    ...callbacks,
    ...props,
  };
  const view = render(
    <I18nProvider language="en">
      <Composer {...all} />
    </I18nProvider>,
  );
  const box = () => screen.getByRole("textbox") as HTMLTextAreaElement;
  const type = (text: string) => fireEvent.input(box(), { target: { value: text } });
  const rerender = (more: Partial<ComposerProps>) =>
    view.rerender(
      <I18nProvider language="en">
        <Composer {...all} {...more} />
      </I18nProvider>,
    );
  return { ...callbacks, all, box, type, rerender };
}

describe("sending", () => {
  it.each([
    { sendKey: "enter" as const, key: {}, sends: true },
    { sendKey: "enter" as const, key: { shiftKey: true }, sends: false },
    { sendKey: "ctrl-enter" as const, key: {}, sends: false },
    { sendKey: "ctrl-enter" as const, key: { ctrlKey: true }, sends: true },
    { sendKey: "ctrl-enter" as const, key: { metaKey: true }, sends: true },
    { sendKey: "enter" as const, key: { isComposing: true }, sends: false },
  ])("$sendKey with $key sends: $sends", ({ sendKey, key, sends }) => {
    const { onSend, box, type } = setup({ sendKey });
    type("  hello  ");
    fireEvent.keyDown(box(), { key: "Enter", ...key });
    if (sends) {
      expect(onSend).toHaveBeenCalledWith("hello");
      expect(box().value).toBe("");
    } else {
      expect(onSend).not.toHaveBeenCalled();
      expect(box().value).toBe("  hello  ");
    }
  });

  it("sends nothing blank or while disabled, and stops a running agent", () => {
    const { onSend, onStop, box, type, rerender } = setup({ running: true });
    type("   ");
    fireEvent.keyDown(box(), { key: "Enter" });
    expect((screen.getByLabelText("Send") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText("Stop"));
    expect(onStop).toHaveBeenCalled();
    rerender({ disabled: true });
    type("text");
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(onSend).not.toHaveBeenCalled();
    expect(box().disabled).toBe(true);
  });

  it.each([
    { sendKey: "enter" as const, hasMessages: false, placeholder: "Message Zandrel… (Enter to send, Shift+Enter for a new line)" },
    { sendKey: "ctrl-enter" as const, hasMessages: false, placeholder: "Message Zandrel… (Ctrl+Enter to send, Enter for a new line)" },
    { sendKey: "ctrl-enter" as const, hasMessages: true, placeholder: "Continue this session…" },
  ])("with $sendKey and messages $hasMessages the placeholder reads $placeholder", ({ sendKey, hasMessages, placeholder }) => {
    const { box } = setup({ sendKey, hasMessages });
    expect(box().placeholder).toBe(placeholder);
  });

  it.each([
    { what: "refuses it", outcome: async () => false },
    { what: "fails", outcome: async () => Promise.reject(new Error("the agent stopped")) },
  ])("puts text and attachments back into an empty box when the agent $what", async ({ outcome }) => {
    const onSend = vi.fn(outcome);
    const { box, type } = setup({ onSend });
    fireEvent.click(screen.getByLabelText("Workspace files"));
    fireEvent.click(screen.getAllByText("Workspace files").find((el) => el.tagName === "BUTTON" && el.classList.contains("plus-menu-item"))!);
    fireEvent.click(screen.getAllByText("src/a.ts").find((el) => el.classList.contains("plus-flyout-name"))!);
    type("keep me");
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("@src/a.ts\n\nkeep me");
    await waitFor(() => expect(box().value).toBe("keep me"));
    expect(document.querySelectorAll(".att-chip")).toHaveLength(1);
  });

  it("keeps a refused message over new text until the user puts it back, and forgets a taken one", async () => {
    let answer: (taken: boolean) => void = () => {};
    const onSend = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const { box, type } = setup({ onSend });
    type("first");
    fireEvent.keyDown(box(), { key: "Enter" });
    type("second");
    await act(async () => answer(false));
    expect(box().value).toBe("second");
    expect(screen.getByRole("alert").textContent).toContain("Your message was not sent.");
    fireEvent.click(screen.getByText("Put it back in the box"));
    expect(box().value).toBe("second\nfirst");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(box(), { key: "Enter" });
    await act(async () => answer(true));
    expect(box().value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("toggles plan mode with Shift+Tab", () => {
    const { onTogglePlan, box } = setup();
    fireEvent.keyDown(box(), { key: "Tab", shiftKey: true });
    expect(onTogglePlan).toHaveBeenCalledTimes(1);
  });
});

describe("slash popover", () => {
  it("ranks by the query, moves with the arrows, wraps, and sends the chosen entry at once", () => {
    const { onSend, box, type } = setup();
    type("/perm");
    const options = () => screen.getAllByRole("option").map((o) => o.querySelector(".slash-item-label")?.textContent);
    expect(options()).toEqual(["/permissions ask", "/permissions accept-edits", "/permissions auto", "/permissions"]);
    fireEvent.keyDown(box(), { key: "ArrowUp" });
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("/permissions");
    expect(box().value).toBe("");
    expect(JSON.parse(localStorage.getItem("zandrel.desktop.slashRecent.v1") ?? "[]")).toEqual(["cmd:permissions"]);
  });

  it.each(["ArrowDown", "ArrowUp", "Escape", "Enter", "Tab"])("leaves %s to an input-method composition", (key) => {
    const { onSend, box, type } = setup();
    type("/perm");
    fireEvent.keyDown(box(), { key, isComposing: true });
    expect(screen.getByRole("listbox")).toBeTruthy();
    expect(screen.getAllByRole("option")[0]?.getAttribute("aria-selected")).toBe("true");
    expect(onSend).not.toHaveBeenCalled();
  });

  it("shows tabs for an empty query, and Escape dismisses until the query goes away", () => {
    const { box, type } = setup();
    type("/");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Recent", "Modes", "Skills", "Commands"]);
    fireEvent.click(screen.getByText("Skills"));
    expect(screen.getByText("No matching commands.")).toBeTruthy();
    fireEvent.click(screen.getByText("Modes"));
    expect(screen.getAllByRole("option")).toHaveLength(4);
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    type("/p");
    expect(screen.queryByRole("listbox")).toBeNull();
    type("p");
    type("/p");
    expect(screen.getByRole("listbox")).toBeTruthy();
  });
});

describe("attachments", () => {
  const pick = (files: File[]) => {
    const input = screen.getByTestId("file-picker") as HTMLInputElement;
    Object.defineProperty(input, "files", { configurable: true, value: files });
    fireEvent.change(input);
  };

  it("names the last file that is too large and attaches the rest", async () => {
    const big = (name: string) => {
      const f = new File(["x"], name);
      Object.defineProperty(f, "size", { value: 10_485_761 });
      return f;
    };
    const { onSend, box } = setup();
    pick([big("one.bin"), new File(["body"], "notes.txt"), big("two.bin")]);
    await screen.findByText("notes.txt");
    expect(screen.getByRole("alert").textContent).toBe("two.bin is too large (max 10 MB).");
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("Attached file `notes.txt`:\n```txt\nbody\n```");
    expect(screen.queryByText("notes.txt")).toBeNull();
  });

  const files = { dataTransfer: { types: ["Files"], files: [] } };

  it("counts nested drag enters so that only the last leave ends the drag, and a drop attaches", async () => {
    setup();
    const form = document.querySelector("form.composer")!;
    fireEvent.dragEnter(form, files);
    fireEvent.dragEnter(form.querySelector("textarea")!, files);
    fireEvent.dragLeave(form.querySelector("textarea")!, files);
    expect(screen.getByText("Drop images or files to attach")).toBeTruthy();
    fireEvent.dragLeave(form, files);
    expect(screen.queryByText("Drop images or files to attach")).toBeNull();
    fireEvent.dragEnter(form, files);
    fireEvent.drop(form, { dataTransfer: { types: ["Files"], files: [new File(["x"], "dropped.json")] } });
    expect(screen.queryByText("Drop images or files to attach")).toBeNull();
    await screen.findByText("dropped.json");
  });

  it("leaves dragged text to the text box: no overlay, nothing blocked", () => {
    setup();
    const form = document.querySelector("form.composer")!;
    const text = { dataTransfer: { types: ["text/plain"], files: [] } };
    fireEvent.dragEnter(form, text);
    expect(screen.queryByText("Drop images or files to attach")).toBeNull();
    expect(fireEvent.dragOver(form, text)).toBe(true);
    expect(fireEvent.drop(form, text)).toBe(true);
  });

  it("names an SVG it could not draw instead of attaching it", async () => {
    setup({ imageTools: { load: async () => null, redraw: () => null } });
    const input = screen.getByTestId("file-picker") as HTMLInputElement;
    Object.defineProperty(input, "files", { configurable: true, value: [new File(["<svg/>"], "logo.svg", { type: "image/svg+xml" })] });
    fireEvent.change(input);
    expect((await screen.findByRole("alert")).textContent).toBe("logo.svg could not be turned into a PNG image.");
    expect(document.querySelector(".att-thumb")).toBeNull();
  });

  it("adds a project file once from the plus menu", () => {
    const { onSend, box } = setup();
    for (let i = 0; i < 2; i += 1) {
      fireEvent.click(screen.getByLabelText("Workspace files"));
      fireEvent.click(screen.getAllByText("Workspace files").find((el) => el.tagName === "BUTTON" && el.classList.contains("plus-menu-item"))!);
      fireEvent.click(screen.getAllByText("src/b.ts").find((el) => el.classList.contains("plus-flyout-name"))!);
    }
    expect(document.querySelectorAll(".att-chip")).toHaveLength(1);
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("@src/b.ts");
  });

  it("asks the native clipboard for an image when a paste has neither files nor text", async () => {
    const readClipboardImage = vi.fn(async () => "data:image/png;base64,AQID");
    const { onSend, box } = setup({
      readClipboardImage,
      imageTools: { load: async () => null, redraw: () => null },
    });
    const paste = (text: string) => {
      const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
      Object.defineProperty(event, "clipboardData", { value: { items: [], files: [], getData: () => text } });
      box().dispatchEvent(event);
      return event;
    };
    expect(paste("words").defaultPrevented).toBe(false);
    expect(readClipboardImage).not.toHaveBeenCalled();
    expect(paste("").defaultPrevented).toBe(true);
    await waitFor(() => expect(document.querySelector(".att-thumb")).not.toBeNull());
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("Please inspect the attached image(s).", [{ type: "image", data: "AQID", mimeType: "image/png" }]);
  });

  it("leaves the composer unchanged when the clipboard read fails", async () => {
    const readClipboardImage = vi.fn(async () => Promise.reject(new Error("no clipboard")));
    const { box } = setup({ readClipboardImage });
    const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, "clipboardData", { value: { items: [], files: [], getData: () => "" } });
    box().dispatchEvent(event);
    await act(async () => {});
    expect(document.querySelector(".composer-attachments")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the shell's inputs", () => {
  it("appends a new external draft once, images included", () => {
    const { box, type, rerender } = setup();
    type("first");
    const draft = { id: 5, text: "reused", images: [{ type: "image" as const, data: "AAAA", mimeType: "image/png" }] };
    rerender({ externalDraft: draft });
    rerender({ externalDraft: { ...draft } });
    expect(box().value).toBe("first\nreused");
    expect(document.querySelectorAll(".att-thumb")).toHaveLength(1);
    rerender({ externalDraft: { id: 6, text: "more" } });
    expect(box().value).toBe("first\nreused\nmore");
  });

  it("tells the shell once that a draft is in the box", () => {
    const onDraftApplied = vi.fn();
    const { rerender } = setup({ onDraftApplied });
    const draft = { id: 7, text: "from the agent" };
    rerender({ onDraftApplied, externalDraft: draft });
    rerender({ onDraftApplied, externalDraft: { ...draft } });
    expect(onDraftApplied.mock.calls).toEqual([[7]]);
  });

  it("puts a picked skill before the text already in the box", () => {
    const { box, type } = setup({ commands: [{ name: "review", description: "Review code", source: "skill" }] });
    type("  the parser please");
    fireEvent.click(screen.getByLabelText("Workspace files"));
    fireEvent.click(screen.getAllByText("Skill").find((el) => el.tagName === "BUTTON")!);
    fireEvent.click(screen.getAllByText("review").find((el) => el.classList.contains("plus-flyout-name"))!);
    expect(box().value).toBe("/review the parser please");
  });

  it("draws the queue with its actions and the meta row", () => {
    const { onSteerQueued, onEditQueued, onCancelQueued, onChangeFolder } = setup({
      queued: [
        { kind: "followUp", text: "one" },
        { kind: "steer", text: "[Cowork Mode — emphasize structured summaries, clear Markdown tables, and actionable briefs]\n\ntwo" },
      ],
    });
    expect(screen.getByRole("region", { name: "2 waiting" })).toBeTruthy();
    expect(screen.getByText("two")).toBeTruthy();
    fireEvent.click(screen.getAllByLabelText("Steer")[1]!);
    fireEvent.click(screen.getAllByLabelText("Edit message")[0]!);
    fireEvent.click(screen.getAllByLabelText("Cancel message")[1]!);
    expect([onSteerQueued.mock.calls, onEditQueued.mock.calls, onCancelQueued.mock.calls]).toEqual([[[1]], [[0]], [[1]]]);
    expect(screen.getByText("main*")).toBeTruthy();
    expect(screen.getByText("50%")).toBeTruthy();
    fireEvent.click(screen.getByText("app"));
    expect(onChangeFolder).toHaveBeenCalled();
  });

  it("picks a mode, a model and a level from their popovers", () => {
    const { onMode, onModel, onThinkingLevel, onSettings } = setup();
    fireEvent.click(screen.getByLabelText("Permissions"));
    fireEvent.click(screen.getByText("Full auto"));
    expect(onMode).toHaveBeenCalledWith("auto");
    fireEvent.click(screen.getAllByLabelText("Model").find((el) => el.tagName === "BUTTON")!);
    expect(screen.getByText("200K context window")).toBeTruthy();
    const pro = screen.getAllByText("Pro").find((el) => el.classList.contains("model-option-name"));
    expect((pro?.closest("button") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText("Extra high"));
    expect(onThinkingLevel).toHaveBeenCalledWith("xhigh");
    fireEvent.input(screen.getByPlaceholderText("Filter models…"), { target: { value: "zzz" } });
    expect(screen.getByText("No models match your filter.")).toBeTruthy();
    fireEvent.click(screen.getByText("Manage models"));
    expect(onSettings).toHaveBeenCalled();
    fireEvent.click(screen.getAllByLabelText("Model").find((el) => el.tagName === "BUTTON")!);
    fireEvent.click(screen.getAllByText("Large").find((el) => el.classList.contains("model-option-name"))!);
    expect(onModel).toHaveBeenCalledWith(expect.objectContaining({ id: "large" }));
  });

  it("compresses from the context popover unless the agent is busy", () => {
    const { onCompact, rerender } = setup();
    fireEvent.click(screen.getByLabelText("Context window"));
    fireEvent.click(screen.getByText("Compress context"));
    expect(onCompact).toHaveBeenCalledTimes(1);
    rerender({ compacting: true });
    fireEvent.click(screen.getByLabelText("Context window"));
    expect((screen.getByText("Compress context") as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists changed files in the floating bar and scrolls to the bottom", () => {
    const { onOpenChanges, onScrollBottom } = setup({
      atBottom: false,
      changes: { files: [{ path: "src/a.ts", added: 3, removed: 1, toolId: "e1" }], added: 3, removed: 1 },
    });
    fireEvent.click(screen.getByText("1 file changed"));
    fireEvent.click(screen.getByText("src/a.ts"));
    expect(onOpenChanges).toHaveBeenCalledWith("e1");
    fireEvent.click(screen.getByLabelText("Scroll to bottom"));
    expect(onScrollBottom).toHaveBeenCalled();
  });
});
