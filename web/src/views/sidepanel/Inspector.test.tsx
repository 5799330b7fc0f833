import { cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatItem, ToolBlock } from "../../chat/types";
import { assistant as assistantOf, tool } from "../messages/test_support";
import { I18nProvider } from "../../i18n/I18nProvider";
import { translate } from "../../i18n";
import { emptyBrowserHistory } from "./history";
import { Inspector, type InspectorProps } from "./Inspector";


const assistant = (id: string, ...blocks: ToolBlock[]) => assistantOf(id, blocks);
const HUNK = "@@ -10,3 +10,4 @@\n keep\n-old\n+new one\n+new two\n";
const items: ChatItem[] = [
  { kind: "user", id: "u1", text: "build it" },
  assistant("a1", tool("t1", "write", { path: "src/new.ts", content: "one\ntwo\nthree\n" }), tool("t2", "edit", { path: "src/lib/old.ts" }, { diff: HUNK })),
  { kind: "user", id: "u2", text: "docs" },
  assistant("a2", tool("t3", "write", { path: "README.md", content: "# Read me" }), tool("t4", "bash", { command: "npm test" }, { output: "ok", status: "error" })),
];

function setup(overrides: Partial<InspectorProps> = {}) {
  const props: InspectorProps = {
    tab: "source",
    items,
    projectName: "proj",
    selectedToolId: null,
    expanded: false,
    onToggleExpanded: vi.fn(),
    onTab: vi.fn(),
    onSelectTool: vi.fn(),
    onCommit: vi.fn(),
    onClose: vi.fn(),
    onOpenPage: vi.fn(),
    browserHistory: emptyBrowserHistory,
    browserBusy: false,
    browserError: null,
    onBrowserNavigate: vi.fn(),
    onBrowserBack: vi.fn(),
    onBrowserForward: vi.fn(),
    onBrowserOpenSystem: vi.fn(),
    pageOrigin: "http://app.example",
    ...overrides,
  };
  const ui = (p: InspectorProps) => (
    <I18nProvider language="en">
      <Inspector {...p} />
    </I18nProvider>
  );
  const view = render(ui(props));
  return { props, rerender: (next: Partial<InspectorProps>) => view.rerender(ui({ ...props, ...next })) };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const cards = () => Array.from(document.querySelectorAll<HTMLElement>(".review-file-card"));
const cardPaths = () => cards().map((c) => c.dataset.path);

beforeEach(() => {
  vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => {
    run(0);
    return 0;
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("Inspector head", () => {
  it("lists the four tabs in order and raises tab, expand and close", () => {
    const { props } = setup({ expanded: true });
    expect(screen.getAllByRole("tab").map((t) => [t.textContent, t.getAttribute("aria-selected")])).toEqual([
      ["Review", "true"],
      ["Artifact", "false"],
      ["Activity", "false"],
      ["Browser", "false"],
    ]);
    fireEvent.click(screen.getByRole("tab", { name: "Browser" }));
    expect(props.onTab).toHaveBeenCalledWith("browser");
    expect(button("Expand panel").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("Expand panel"));
    expect(props.onToggleExpanded).toHaveBeenCalledOnce();
    fireEvent.click(within(document.querySelector(".inspector-head") as HTMLElement).getByRole("button", { name: "Close" }));
    expect(props.onClose).toHaveBeenCalledOnce();
  });
});

describe("Review tab", () => {
  it("draws each file's rows in stacked layout, numbered new-else-old", () => {
    setup();
    const old = cards()[1] as HTMLElement;
    const rows = Array.from(old.querySelectorAll("tr")).map((tr) => [tr.className, tr.querySelector(".diff-ln")?.textContent]);
    expect(rows).toEqual([
      ["diff-row diff-row-hunk", ""],
      ["diff-row", "10"],
      ["diff-row diff-row-del", "11"],
      ["diff-row diff-row-add", "11"],
      ["diff-row diff-row-add", "12"],
    ]);
    expect(within(cards()[0] as HTMLElement).getByText("src/new.ts").getAttribute("title")).toBe("src/new.ts");
    expect(screen.getByText("+6")).toBeTruthy();
  });

  it("switches to the last turn, and back", () => {
    setup();
    fireEvent.click(button("All changes"));
    expect(cardPaths()).toEqual(["README.md"]);
    fireEvent.click(button("Last turn"));
    expect(cardPaths()).toHaveLength(3);
  });

  it("shows every change in the last-turn scope when that turn changed nothing", () => {
    setup({ items: [...items, { kind: "user", id: "u3", text: "test" }, assistant("a3", tool("t6", "bash", { command: "npm test" }))] });
    fireEvent.click(button("All changes"));
    expect(button("Last turn")).toBeTruthy();
    expect(cardPaths()).toHaveLength(3);
  });

  it("pairs rows side by side in split layout, and marks blanks with whitespace on", () => {
    setup();
    fireEvent.click(button("View"));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Split/ }));
    expect(screen.queryByRole("menu")).toBeNull();
    const split = cards()[1]?.querySelectorAll(".diff-split-row") ?? [];
    const sides = Array.from(split).map((row) => Array.from(row.children).map((cell) => cell.textContent));
    expect(sides.slice(2)).toEqual([
      ["11old", "11new one"],
      ["", "12new two"],
    ]);
    fireEvent.click(button("View"));
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: /whitespace/ }));
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(cards()[1]?.textContent).toContain("new·one");
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: /word wrap/ }));
    expect(cards()[1]?.querySelector(".diff-code")?.classList.contains("wrap")).toBe(true);
  });

  it("keeps one popover open at a time and closes it with Escape", () => {
    setup();
    fireEvent.click(button("View"));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.click(button("Jump to file…"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Jump to file…" })).toBeTruthy();
    fireEvent.click(button("View"));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("jumps to a file: filters, selects, expands its card and closes the list", () => {
    const { props } = setup();
    fireEvent.click(button("Collapse all"));
    expect(document.querySelectorAll("table")).toHaveLength(0);
    fireEvent.click(button("Jump to file…"));
    const dialog = screen.getByRole("dialog");
    const filter = within(dialog).getByRole("textbox");
    expect(document.activeElement).toBe(filter);
    fireEvent.input(filter, { target: { value: "  NOTHING " } });
    expect(within(dialog).getByText("No results match your search.")).toBeTruthy();
    fireEvent.input(filter, { target: { value: " OLD " } });
    const rows = within(dialog).getAllByRole("button");
    expect(rows.map((r) => r.querySelector(".review-jump-dir")?.textContent)).toEqual(["proj/src/lib"]);
    fireEvent.click(rows[0] as HTMLElement);
    expect(props.onSelectTool).toHaveBeenCalledWith("t2");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(cards().map((c) => c.querySelector("table") !== null)).toEqual([false, true, false]);
  });

  it("collapses one card from its head, then offers to expand all once every card is collapsed", () => {
    setup();
    const heads = () => cards().map((c) => c.querySelector(".review-file-head") as HTMLElement);
    fireEvent.click(heads()[0] as HTMLElement);
    expect(heads().map((h) => h.getAttribute("aria-expanded"))).toEqual(["false", "true", "true"]);
    fireEvent.click(button("Collapse all"));
    fireEvent.click(button("Expand all"));
    expect(heads().map((h) => h.getAttribute("aria-expanded"))).toEqual(["true", "true", "true"]);
  });

  it("shows the file tree with folders first, filters it and selects from it", () => {
    const { props } = setup({ selectedToolId: "t3" });
    const pane = document.querySelector(".review-tree-pane") as HTMLElement;
    const names = () => Array.from(pane.querySelectorAll(".review-tree-name")).map((n) => n.textContent);
    expect(names()).toEqual(["src", "lib", "old.ts", "new.ts", "README.md"]);
    expect(pane.querySelector(".review-tree-file.active")?.textContent).toContain("README.md");
    expect(cards()[2]?.classList.contains("active")).toBe(true);
    fireEvent.click(within(pane).getByRole("button", { name: "lib" }));
    expect(names()).toEqual(["src", "lib", "new.ts", "README.md"]);
    fireEvent.input(within(pane).getByRole("textbox"), { target: { value: "new" } });
    expect(names()).toEqual(["src", "new.ts"]);
    expect(pane.querySelector(".review-tree-count")?.textContent).toBe("1");
    fireEvent.click(within(pane).getByRole("button", { name: /new\.ts/ }));
    expect(props.onSelectTool).toHaveBeenCalledWith("t1");
    fireEvent.click(button("Hide file tree"));
    expect(document.querySelector(".review-tree-pane")).toBeNull();
    expect(button("Show file tree")).toBeTruthy();
  });

  it("sends the commit prompt, and disables it with no files, which shows the empty note", () => {
    const { props, rerender } = setup();
    fireEvent.click(button("Commit or push"));
    expect(props.onCommit).toHaveBeenCalledWith("Review the current changes, create a concise git commit, and ask me before pushing.");
    rerender({ items: items.filter((item) => item.kind === "user") });
    expect((button("Commit or push") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("No files edited in this session yet.")).toBeTruthy();
  });
});

describe("Artifact and activity tabs", () => {
  it("lists documents and opens a page in the browser", () => {
    const page: ChatItem = assistant("a3", tool("t5", "write", { path: "site/index.html", content: "<p>" }));
    const { props } = setup({ tab: "artifact", items: [...items, page] });
    expect(Array.from(document.querySelectorAll(".inspector-card-name")).map((n) => n.textContent)).toEqual(["README.md", "index.html"]);
    const buttons = screen.getAllByRole("button", { name: "Open in app" });
    expect(buttons).toHaveLength(1);
    fireEvent.click(buttons[0] as HTMLElement);
    expect(props.onOpenPage).toHaveBeenCalledWith("site/index.html");
  });

  it("lists every tool call with its status and output", () => {
    setup({ tab: "activity" });
    const heads = Array.from(document.querySelectorAll(".inspector-card-head")).map((h) => h.textContent);
    expect(heads).toEqual(["writeDone", "editDone", "writeDone", "bashFailed"]);
    expect(screen.getByTitle("npm test")).toBeTruthy();
    expect(screen.getByText("ok").tagName).toBe("PRE");
  });

  it.each([
    ["artifact", "No generated documents or artifacts in this session yet."],
    ["activity", "No tool activity in this session yet."],
  ] as const)("shows the empty note of %s", (tab, text) => {
    setup({ tab, items: [] });
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe("the panel in other languages", () => {
  const shown = (language: "de" | "fr", tab: InspectorProps["tab"], list: readonly ChatItem[]) => {
    const { props } = setup();
    cleanup();
    render(
      <I18nProvider language={language}>
        <Inspector {...props} tab={tab} items={list} />
      </I18nProvider>,
    );
    return document.querySelector(".inspector")!;
  };
  it.each(["de", "fr"] as const)("%s: tabs, empty notes and status chips come from the dictionary", (language) => {
    const tr = (key: string) => translate(language, key);
    let panel = shown(language, "activity", items);
    expect(Array.from(panel.querySelectorAll('[role="tab"]')).map((tab) => tab.textContent)).toEqual(
      ["review.title", "inspector.artifact", "inspector.activity", "inspector.browser"].map(tr),
    );
    expect(Array.from(panel.querySelectorAll(".badge")).map((b) => b.textContent)).toEqual(
      ["done", "done", "done", "error"].map((status) => tr(`inspector.status.${status}`)),
    );
    expect(tr("inspector.status.done")).not.toBe(translate("en", "inspector.status.done"));
    panel = shown(language, "source", []);
    expect(panel.textContent).toContain(tr("inspector.noChanges"));
    expect(panel.textContent).toContain(tr("review.commitOrPush"));
  });
});

describe("a file picked outside the panel", () => {
  it("scrolls its card into view, expanding it, when the selection changes", () => {
    const scrolled: unknown[] = [];
    vi.spyOn(HTMLElement.prototype, "scrollTo").mockImplementation(function (this: HTMLElement, options?: unknown) {
      if (this.classList.contains("review-diff-scroll")) scrolled.push(options);
    } as never);
    const { rerender } = setup({ selectedToolId: null });
    expect(scrolled).toEqual([]);
    fireEvent.click(button("Collapse all"));
    rerender({ selectedToolId: "t3" });
    expect(scrolled).toEqual([expect.objectContaining({ behavior: "smooth" })]);
    expect(cards().map((c) => c.querySelector(".review-file-head")?.getAttribute("aria-expanded"))).toEqual(["false", "false", "true"]);
  });
});
