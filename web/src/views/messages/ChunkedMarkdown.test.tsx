import { cleanup, render } from "@testing-library/preact";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { MarkdownView } from "../../markdown/MarkdownView";
import { CHUNK_CHARS, ChunkedMarkdown, markWide } from "./ChunkedMarkdown";

// Size observers that report only when a test says so, as a browser does after a layout. The page
// makes its observer once, so this stands in from the file's first draw on.
class FakeObserver {
  static all: FakeObserver[] = [];
  targets: Element[] = [];
  constructor(readonly callback: ResizeObserverCallback) {
    FakeObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  unobserve(target: Element) {
    this.targets = this.targets.filter((t) => t !== target);
  }
  disconnect() {
    this.targets = [];
  }
}
beforeAll(() => vi.stubGlobal("ResizeObserver", FakeObserver));
afterAll(() => vi.unstubAllGlobals());

// Counted: every text drawn is searched for file links once.
const searched = vi.hoisted(() => [] as string[]);
vi.mock("../../markdown/links", async (original) => {
  const real = await original<typeof import("../../markdown/links")>();
  return { ...real, detectFileLinks: (text: string) => (searched.push(text), real.detectFileLinks(text)) };
});

afterEach(cleanup);

const open = () => {};

/** Sections with lists, tables and fences that hold blank lines, as long answers have them. */
function longAnswer(sections: number): string {
  const out: string[] = [];
  for (let i = 1; i <= sections; i += 1) {
    out.push(
      `## Step ${i}\n\nThe change in src/module_${i}.ts keeps every caller.\n\n- one\n- two\n\n` +
        `| file | lines |\n|---|---|\n| a_${i}.ts | ${i} |\n\n` +
        "```ts\nconst a = 1;\n\n\nconst b = 2;\n```\n\n",
    );
  }
  return out.join("");
}

/** The blocks a view drew, as tag and text, over all pieces. */
const drawnBlocks = (root: Element) =>
  [...root.querySelectorAll(".md > *")].map((el) => `${el.tagName}:${el.textContent ?? ""}`);

describe("a long answer in pieces", () => {
  it.each([
    ["steps of 397 characters", 397],
    ["steps of 1,000 characters", 1000],
    ["steps that end on blank lines", 0],
    ["steps that always end inside a line", -1],
  ])("draws the same blocks as one view, in %s", (_name, step) => {
    const text = longAnswer(400);
    expect(text.length).toBeGreaterThan(CHUNK_CHARS * 3);
    const ends: number[] = [];
    if (step > 0) for (let at = step; at < text.length; at += step) ends.push(at);
    else for (let at = text.indexOf("\n\n"); at >= 0; at = text.indexOf("\n\n", at + 500)) ends.push(step === 0 ? at + 2 : at + 5);
    ends.push(text.length);

    const view = render(<ChunkedMarkdown text="" cwd="/p" onOpenBrowser={open} />);
    for (const end of ends) view.rerender(<ChunkedMarkdown text={text.slice(0, end)} cwd="/p" onOpenBrowser={open} />);
    const pieces = view.container.querySelectorAll(".md-chunks > .md");
    expect(pieces.length).toBeGreaterThan(2);

    const whole = render(<MarkdownView text={text} cwd="/p" onOpenBrowser={open} />);
    expect(drawnBlocks(view.container)).toEqual(drawnBlocks(whole.container));
  });

  it("does not draw a finished piece again", () => {
    const text = longAnswer(200);
    const view = render(<ChunkedMarkdown text="" cwd="/p" onOpenBrowser={open} />);
    let at = 0;
    for (let next = text.indexOf("\n\n"); next >= 0 && view.container.querySelectorAll(".md-chunks > .md").length < 3; next = text.indexOf("\n\n", next + 1000)) {
      at = next + 2;
      view.rerender(<ChunkedMarkdown text={text.slice(0, at)} cwd="/p" onOpenBrowser={open} />);
    }
    const first = view.container.querySelector(".md-chunks > .md");
    searched.length = 0;
    view.rerender(<ChunkedMarkdown text={`${text.slice(0, at)}Then src/last.ts`} cwd="/p" onOpenBrowser={open} />);
    expect(searched).toEqual(["Then src/last.ts"]);
    expect(view.container.querySelector(".md-chunks > .md")).toBe(first);
  });

  it("marks each piece's inner edges, where it keeps its margins, and none of a text in one piece", () => {
    const text = longAnswer(300);
    const view = render(<ChunkedMarkdown text="" cwd="/p" onOpenBrowser={open} />);
    for (let at = 900; at < text.length + 900; at += 900) view.rerender(<ChunkedMarkdown text={text.slice(0, at)} cwd="/p" onOpenBrowser={open} />);
    const classes = [...view.container.querySelectorAll(".md-chunks > .md")].map((piece) => piece.className);
    expect(classes.length).toBeGreaterThan(2);
    expect(classes).toEqual(classes.map((_, i) => (i === 0 ? "md md-before" : i === classes.length - 1 ? "md md-after" : "md md-after md-before")));
    const short = render(<ChunkedMarkdown text={"Some words.\n"} cwd="/p" onOpenBrowser={open} />);
    expect(short.container.querySelector(".md-chunks > .md")?.className).toBe("md");
  });

  it("keeps a short text in one piece", () => {
    const view = render(<ChunkedMarkdown text={"# Title\n\nSome words.\n\n"} cwd="/p" onOpenBrowser={open} />);
    expect(view.container.querySelectorAll(".md-chunks > .md")).toHaveLength(1);
  });
});

describe("tables and code wider than the column", () => {
  // Without layout, a box's content is as wide as its longest line of text, at 10 px a character,
  // in a column 400 px wide.
  const widths = {
    scrollWidth: { configurable: true, get(this: HTMLElement) { return 10 * Math.max(0, ...(this.textContent ?? "").split(/\n|(?<=\|)/).map((line) => line.length)); } },
    clientWidth: { configurable: true, get: () => 400 },
  };
  afterEach(() => {
    for (const name of Object.keys(widths)) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  });
  const wideMarks = (root: Element) =>
    [...root.querySelectorAll(".md-table-wrap, .code-block")].map((box) => `${box.classList.contains("md-table-wrap") ? "table" : "code"}:${box.classList.contains("md-wide") ? "wide" : "fits"}`);

  it("marks only those, as they are drawn in steps and when they fit again", () => {
    Object.defineProperties(HTMLElement.prototype, widths);
    const narrow = "| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nshort();\n```\n\n";
    const wide = `| ${"x".repeat(60)} |\n|---|\n| 1 |\n\n\`\`\`js\n${"y".repeat(60)}\n\`\`\`\n\n`;
    const view = render(<ChunkedMarkdown text={narrow} cwd="/p" onOpenBrowser={open} />);
    expect(wideMarks(view.container)).toEqual(["table:fits", "code:fits"]);
    view.rerender(<ChunkedMarkdown text={narrow + wide} cwd="/p" onOpenBrowser={open} />);
    expect(wideMarks(view.container)).toEqual(["table:fits", "code:fits", "table:wide", "code:wide"]);
    // A line of code that grows wider while the answer streams.
    view.rerender(<ChunkedMarkdown text={`${narrow + wide}\`\`\`js\nz();`} cwd="/p" onOpenBrowser={open} />);
    view.rerender(<ChunkedMarkdown text={`${narrow + wide}\`\`\`js\nz(${"0".repeat(60)});`} cwd="/p" onOpenBrowser={open} />);
    expect(wideMarks(view.container)).toEqual(["table:fits", "code:fits", "table:wide", "code:wide", "code:wide"]);
    // The column grows wide enough for all.
    Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 2000 });
    markWide(view.container);
    expect(wideMarks(view.container)).toEqual(["table:fits", "code:fits", "table:fits", "code:fits", "code:fits"]);
  });

  // Width reads and class toggles, in the order they happen.
  const recordWidthReadsAndMarks = () => {
    const steps: string[] = [];
    const read = widths.scrollWidth.get;
    Object.defineProperties(HTMLElement.prototype, {
      ...widths,
      scrollWidth: { configurable: true, get(this: HTMLElement) { steps.push("read"); return read.call(this); } },
    });
    const toggle = vi.spyOn(Object.getPrototypeOf(document.body.classList) as DOMTokenList, "toggle").mockImplementation(function (this: DOMTokenList, token: string, force?: boolean) {
      steps.push("write");
      if (force ?? !this.contains(token)) this.add(token);
      else this.remove(token);
      return this.contains(token);
    });
    return { steps, toggle };
  };
  const renderThreeWideAnswers = () => {
    const wide = `| ${"x".repeat(60)} |\n|---|\n| 1 |\n\n\`\`\`js\n${"y".repeat(60)}\n\`\`\`\n`;
    return render(
      <div>
        {[1, 2, 3].map((n) => (
          <ChunkedMarkdown key={n} text={`Answer ${n}\n\n${wide}`} cwd="/p" onOpenBrowser={open} />
        ))}
      </div>,
    );
  };

  it("marks the answers of a conversation drawn at once with all widths read before any mark is written", async () => {
    // A width read after a mark lays the window out again: once per answer, when they alternate.
    const { steps, toggle } = recordWidthReadsAndMarks();
    const view = renderThreeWideAnswers();
    await Promise.resolve();
    toggle.mockRestore();
    expect(wideMarks(view.container)).toEqual(Array(3).fill(["table:wide", "code:wide"]).flat());
    expect(steps.lastIndexOf("read")).toBeLessThan(steps.indexOf("write"));
  });

  it("marks every answer again in one pass when the column's width changes", async () => {
    const { steps, toggle } = recordWidthReadsAndMarks();
    const view = renderThreeWideAnswers();
    await Promise.resolve();
    expect(wideMarks(view.container)).toEqual(Array(3).fill(["table:wide", "code:wide"]).flat());
    // The window grows wide enough for all; the observers report it as a browser does, each once.
    Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 2000 });
    steps.length = 0;
    for (const observer of FakeObserver.all) {
      const entries = observer.targets.map((target) => ({ target, contentRect: { width: 2000 } }) as unknown as ResizeObserverEntry);
      observer.callback(entries, observer as unknown as ResizeObserver);
    }
    toggle.mockRestore();
    expect(wideMarks(view.container)).toEqual(Array(3).fill(["table:fits", "code:fits"]).flat());
    expect(steps.lastIndexOf("read")).toBeLessThan(steps.indexOf("write"));
  });
});
