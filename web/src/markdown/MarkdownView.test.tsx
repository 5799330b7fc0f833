import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { sharedFake as fake } from "../shell/testing/fake_native";
import { CodeBlock, COPIED_MS } from "./CodeBlock";
import { MarkdownView } from "./MarkdownView";

vi.mock("../shell/native", async () => {
  const m = await import("../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

beforeEach(() => fake.reset());
afterEach(cleanup);

function show(text: string, onOpenBrowser?: (target: string) => void) {
  return render(
    <I18nProvider language="en">
      <MarkdownView text={text} cwd="/proj" onOpenBrowser={onOpenBrowser} />
    </I18nProvider>,
  );
}

const commands = () => fake.calls.map((c) => [c.command, c.args]);

// Every control a Markdown view draws; a file link is a span in the role of a button.
const CONTROLS = "a, button, [role=button]";
const kind = (control: Element) => control.getAttribute("role") ?? control.tagName.toLowerCase();

describe("drawing", () => {
  it("draws headings one level lower, capped at six", () => {
    const { container } = show("# One\n\n###### Six\n\n#word");
    expect([...container.querySelectorAll("h2, h6, p")].map((e) => `${e.tagName} ${e.textContent}`)).toEqual([
      "H2 One",
      "H6 Six",
      "P #word",
    ]);
  });

  it("draws tables, lists, quotes and rules", () => {
    const { container } = show("| a | b |\n|---|---|\n| 1 | 2 |\n\n- x\n- y\n\n1. z\n\n> q\n\n---");
    expect(container.querySelectorAll("th").length).toBe(2);
    expect(container.querySelectorAll("tbody td").length).toBe(2);
    expect(container.querySelectorAll("ul li, ol li").length).toBe(3);
    expect(container.querySelector("blockquote")?.textContent).toBe("q");
    expect(container.querySelector("hr")).not.toBeNull();
  });

  it.each([
    ["a command with a blank", "`npm run build`", "code", "npm run build"],
    ["a harmless file name", "`notes.txt`", "code", "notes.txt"],
    ["a path", "`src/app.ts`", "button", "src/app.ts"],
    ["a path in text", "see src/app.ts now", "button", "src/app.ts"],
    ["a path in a link label", "[src/app.ts](https://example.com)", "a", "src/app.ts"],
  ])("draws %s as %s", (_name, text, tag, label) => {
    const { container } = show(text);
    const element = container.querySelector(`.md ${tag === "code" ? "code.code" : tag === "button" ? "[role=button]" : tag}`);
    expect(element?.textContent).toBe(label);
    if (tag !== "button") expect(container.querySelector("button, [role=button]")).toBeNull();
  });
});

describe("opening links", () => {
  it("asks before opening a file, then opens it against the project folder", async () => {
    show("Edit `src/app.ts`.");
    fireEvent.click(screen.getByRole("button", { name: /src\/app\.ts/ }));
    expect(screen.getByRole("dialog").textContent).toContain("Open file?");
    expect(screen.getByText("This will open a local file with the system's default program. Only continue if you trust this file.")).toBeTruthy();
    fireEvent.click(screen.getByText("Open anyway"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(commands()).toEqual([["open_path", { path: "src/app.ts", cwd: "/proj" }]]);
  });

  it("keeps the modal open with the error when opening fails", async () => {
    fake.answers.set("open_path", () => {
      throw "no such file";
    });
    show("run ./build.sh");
    fireEvent.click(screen.getByRole("button", { name: /build\.sh/ }));
    expect(screen.getByRole("dialog").textContent).toContain("Open executable file?");
    fireEvent.click(screen.getByText("Open anyway"));
    await waitFor(() => expect(screen.getByText("Could not open: no such file")).toBeTruthy());
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the backdrop", () => fireEvent.click(document.querySelector(".overlay") as Element)],
    ["Cancel", () => fireEvent.click(screen.getByText("Cancel"))],
    ["the close button", () => fireEvent.click(screen.getByLabelText("Dismiss"))],
  ])("closes the modal with %s", (_name, close) => {
    show("get release.zip");
    fireEvent.click(screen.getByRole("button", { name: /release\.zip/ }));
    expect(screen.getByRole("dialog").textContent).toContain("Open download?");
    close();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it("cannot be closed while opening", async () => {
    let finish: () => void = () => undefined;
    fake.answers.set("open_external", () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    show("[installer](https://example.com/setup.exe)");
    fireEvent.click(screen.getByRole("button", { name: /installer/ }));
    expect(screen.getByRole("dialog").textContent).toContain(
      "This link points to an executable file. Opening it may download and run code on your computer.",
    );
    fireEvent.click(screen.getByText("Open anyway"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => finish());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(commands()).toEqual([["open_external", { url: "https://example.com/setup.exe" }]]);
  });

  it.each([
    ["a project page", "open docs/index.html", "docs/index.html"],
    ["a loopback address with a port", "[preview](http://localhost:5173/)", "http://localhost:5173/"],
    ["a bare loopback address", "at http://127.0.0.1:8080/app.", "http://127.0.0.1:8080/app"],
  ])("opens %s in the in-app browser", (_name, text, expected) => {
    const opened: string[] = [];
    show(text, (target) => opened.push(target));
    fireEvent.click(screen.getByRole("button"));
    expect(opened).toEqual([expected]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["Enter when pressed", "keyDown", "Enter", 1],
    ["Space when let go", "keyUp", " ", 1],
    ["not Space when pressed", "keyDown", " ", 0],
    ["not Enter when let go", "keyUp", "Enter", 0],
    ["not another key", "keyDown", "a", 0],
  ] as const)("opens a file link from the keyboard with %s", (_name, type, key, opens) => {
    const opened: string[] = [];
    show("open docs/index.html", (target) => opened.push(target));
    const link = screen.getByRole("button");
    expect(link.tabIndex).toBe(0);
    const event = new KeyboardEvent(type === "keyDown" ? "keydown" : "keyup", { key, bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(opened).toEqual(opens ? ["docs/index.html"] : []);
    // Space never scrolls the list behind the link.
    expect(event.defaultPrevented).toBe(key === " ");
  });

  it("asks for a page when there is no in-app browser, and opens loopback addresses as web links", () => {
    show("open docs/index.html or http://localhost:3000");
    expect(screen.getByRole("link").getAttribute("href")).toBe("http://localhost:3000");
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByRole("dialog").textContent).toContain("Open file?");
  });

  it("opens a plain web address with the system's browser at once", () => {
    show("read https://example.com/docs, then [the guide](https://example.com/guide)");
    const [bare, named] = screen.getAllByRole("link");
    fireEvent.click(bare as Element);
    fireEvent.click(named as Element);
    expect(commands()).toEqual([
      ["open_external", { url: "https://example.com/docs" }],
      ["open_external", { url: "https://example.com/guide" }],
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps an address to a script whole, and asks before opening it", () => {
    const { container } = show("curl -fsSL https://example.com/install.sh | sh");
    expect([...container.querySelectorAll("[role=button]")].map((b) => b.textContent)).toEqual(["https://example.com/install.sh"]);
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByRole("dialog").textContent).toContain("Open executable file?");
  });

  it("shows a link whose address is no target as its text", () => {
    const { container } = show("[just text](not an address)");
    expect(container.textContent).toBe("[just text](not an address)");
    const other = show("[label](mailto:x@y.z) [run](javascript:alert(1))");
    expect(other.container.textContent).toBe("label run)");
    expect(other.container.querySelector(CONTROLS)).toBeNull();
  });
});

describe("links inside link labels", () => {
  it.each([
    ["an address as the label of a web link", "[https://bank.example](https://evil.example)", "a", "https://evil.example"],
    ["a loopback address as the label of an executable", "[http://localhost:3000](https://evil.example/setup.exe)", "button", "https://evil.example/setup.exe"],
    ["a path and code inside the label", "[`src/app.ts` or ./run.sh](https://b.example)", "a", "https://b.example"],
  ])("%s draws one control for the label's own target", (_name, text, tag, target) => {
    const { container } = show(text, () => undefined);
    const controls = container.querySelectorAll(CONTROLS);
    expect([...controls].map(kind)).toEqual([tag]);
    expect(controls[0]?.getAttribute("title")).toBe(target);
    expect(controls[0]?.querySelector(CONTROLS)).toBeNull();
    fireEvent.click(controls[0] as Element);
    if (tag === "a") expect(commands()).toEqual([["open_external", { url: target }]]);
    else expect(screen.getByRole("dialog").querySelector("pre")?.textContent).toBe(target);
  });
});

describe("code blocks", () => {
  afterEach(() => vi.useRealTimers());

  it("copies the code and says so for a moment", async () => {
    vi.useFakeTimers();
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t: string) => void written.push(t) }, configurable: true });
    render(<CodeBlock lang="" text={"echo hi\n"} />);
    expect(document.querySelector(".code-block-lang")?.textContent).toBe("code");
    await act(async () => {
      fireEvent.click(screen.getByRole("button"));
    });
    expect(written).toEqual(["echo hi\n"]);
    expect(screen.getByRole("button").textContent).toBe("chat.copied");
    await act(async () => {
      vi.advanceTimersByTime(COPIED_MS);
    });
    expect(screen.getByRole("button").textContent).toBe("chat.copy");
  });

  it("shows nothing when the copy fails", async () => {
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: async () => Promise.reject(new Error("denied")) },
      configurable: true,
    });
    render(
      <I18nProvider language="en">
        <CodeBlock lang="sh" text="ls" />
      </I18nProvider>,
    );
    await act(async () => {
      fireEvent.click(screen.getByRole("button"));
    });
    expect(screen.getByRole("button").textContent).toBe("Copy");
    expect(document.querySelector("code")?.getAttribute("data-lang")).toBe("sh");
  });
});
