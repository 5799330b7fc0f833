import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { render as renderNow } from "preact";
import { I18nProvider } from "../../i18n/I18nProvider";
import { BrowserPanel, type BrowserPanelProps } from "./BrowserPanel";
import { FRAME_LOAD_TIMEOUT_MS } from "./frame_load";
import { emptyBrowserHistory, pushBrowserEntry, type BrowserHistory } from "./history";

const ORIGIN = "http://app.example:9000";
const page = { url: "http://127.0.0.1:41000/index.html", label: "site/index.html", file: "/p/site/index.html" };
const web = { url: "https://example.com/", label: "example.com" };
const history = (...entries: (typeof web)[]): BrowserHistory => entries.reduce(pushBrowserEntry, emptyBrowserHistory);

const defaults = (): BrowserPanelProps => ({
  history: emptyBrowserHistory,
  busy: false,
  error: null,
  onNavigate: vi.fn(),
  onBack: vi.fn(),
  onForward: vi.fn(),
  onOpenSystem: vi.fn(),
  onClose: vi.fn(),
  pageOrigin: ORIGIN,
});

function setup(overrides: Partial<BrowserPanelProps> = {}) {
  const props: BrowserPanelProps = { ...defaults(), ...overrides };
  const view = render(
    <I18nProvider language="en">
      <BrowserPanel {...props} />
    </I18nProvider>,
  );
  const rerender = (next: Partial<BrowserPanelProps>) =>
    view.rerender(
      <I18nProvider language="en">
        <BrowserPanel {...props} {...next} />
      </I18nProvider>,
    );
  return { props, view, rerender };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const address = () => screen.getByLabelText("Address") as HTMLInputElement;
const frame = () => document.querySelector("iframe");

// The test page loads no frames, and its console (the worker's own) reports each one it skips.
beforeAll(() => {
  const write = process.stderr.write.bind(process.stderr);
  vi.spyOn(process.stderr, "write").mockImplementation(((chunk: unknown, ...rest: never[]) =>
    String(chunk).includes("Iframe page loading is disabled") ? true : write(chunk as string, ...rest)) as typeof process.stderr.write);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("BrowserPanel", () => {
  it("shows the empty state without an entry, and an ellipsis while busy", () => {
    const { rerender } = setup();
    expect(screen.getByText("Run a page right here")).toBeTruthy();
    expect(frame()).toBeNull();
    for (const name of ["Back", "Forward", "Reload", "Open in the system browser"]) expect(button(name).disabled).toBe(true);
    rerender({ busy: true });
    expect(screen.getByText("…")).toBeTruthy();
  });

  it("frames the current entry in the sandbox, without referrer", () => {
    setup({ history: history(page as typeof web) });
    const el = frame() as HTMLIFrameElement;
    expect(el.getAttribute("src")).toBe(page.url);
    expect(el.getAttribute("sandbox")).toBe("allow-scripts allow-same-origin allow-forms allow-pointer-lock allow-modals");
    expect(el.getAttribute("allow")).toBe("fullscreen; autoplay; gamepad");
    expect(el.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(el.getAttribute("title")).toBe("Page preview");
    expect(screen.getByText(/Some websites refuse/)).toBeTruthy();
  });

  it.each([
    ["the app's own origin", `${ORIGIN}/index.html`],
    ["the development port", "http://localhost:1420/"],
    ["another scheme", "zandrel://localhost/index.html"],
    ["credentials", "https://u:p@example.com/"],
  ])("shows no frame for a stored entry on %s", (_, url) => {
    setup({ history: history({ url, label: url }) });
    expect(frame()).toBeNull();
    expect(screen.getByText("Run a page right here")).toBeTruthy();
  });

  it("enables back and forward by position and raises the callbacks", () => {
    const two = history(page as typeof web, web);
    const { props, rerender } = setup({ history: two });
    expect(button("Back").disabled).toBe(false);
    expect(button("Forward").disabled).toBe(true);
    fireEvent.click(button("Back"));
    expect(props.onBack).toHaveBeenCalledOnce();
    rerender({ history: { ...two, index: 0 } });
    expect(button("Back").disabled).toBe(true);
    fireEvent.click(button("Forward"));
    expect(props.onForward).toHaveBeenCalledOnce();
    fireEvent.click(button("Open in the system browser"));
    expect(props.onOpenSystem).toHaveBeenCalledWith(page.url);
    fireEvent.click(button("Close"));
    expect(props.onClose).toHaveBeenCalledOnce();
  });

  it("navigates with the text as typed, ignores blank text, and resets to the entry's label", () => {
    const { props, rerender } = setup({ history: history(web) });
    expect(address().value).toBe("example.com");
    expect(address().getAttribute("autocapitalize")).toBe("off");
    fireEvent.input(address(), { target: { value: "   " } });
    fireEvent.submit(address().form as HTMLFormElement);
    expect(props.onNavigate).not.toHaveBeenCalled();
    fireEvent.input(address(), { target: { value: " localhost:3000 " } });
    fireEvent.submit(address().form as HTMLFormElement);
    expect(props.onNavigate).toHaveBeenCalledWith(" localhost:3000 ");
    rerender({ history: history(web, page as typeof web) });
    expect(address().value).toBe("site/index.html");
  });

  it("shows the error as an alert", () => {
    setup({ error: "Could not open the page: gone" });
    expect(screen.getByRole("alert").textContent).toContain("Could not open the page: gone");
  });

  it("re-creates the frame on reload", () => {
    setup({ history: history(web) });
    const first = frame();
    fireEvent.click(button("Reload"));
    expect(frame()).not.toBe(first);
    expect(frame()?.getAttribute("src")).toBe(web.url);
  });

  describe("load failures", () => {
    const failNote = () => screen.queryByText(/The page did not load/);
    const fakeContent = (el: HTMLIFrameElement, readable: boolean) =>
      Object.defineProperty(el, "contentWindow", {
        configurable: true,
        get: () => ({
          location: {
            get href() {
              if (!readable) throw new DOMException("Blocked a frame", "SecurityError");
              return "about:blank";
            },
          },
        }),
      });

    it("reports a frame that stays silent past the time-out, and clears it when the page loads", () => {
      vi.useFakeTimers();
      setup({ history: history(web) });
      act(() => void vi.advanceTimersByTime(FRAME_LOAD_TIMEOUT_MS - 1));
      expect(failNote()).toBeNull();
      act(() => void vi.advanceTimersByTime(1));
      expect(failNote()).toBeTruthy();
      const el = frame() as HTMLIFrameElement;
      fakeContent(el, false);
      fireEvent.load(el);
      expect(failNote()).toBeNull();
    });

    it("reports a load that left the frame's empty document in place", () => {
      setup({ history: history(web) });
      const el = frame() as HTMLIFrameElement;
      fakeContent(el, true);
      fireEvent.load(el);
      expect(failNote()).toBeTruthy();
    });

    it("keeps a load that came before the panel's effects ran", () => {
      vi.useFakeTimers();
      const host = document.body.appendChild(document.createElement("div"));
      act(() => {
        // Preact draws the first render at once and runs effects when the act ends, after the load.
        renderNow(
          <I18nProvider language="en">
            <BrowserPanel {...defaults()} history={history(web)} />
          </I18nProvider>,
          host,
        );
        const el = host.querySelector("iframe") as HTMLIFrameElement;
        fakeContent(el, false);
        fireEvent.load(el);
      });
      act(() => void vi.advanceTimersByTime(FRAME_LOAD_TIMEOUT_MS * 2));
      expect(failNote()).toBeNull();
      renderNow(null, host);
      host.remove();
    });

    it("starts judging again for a new address", () => {
      vi.useFakeTimers();
      const { rerender } = setup({ history: history(web) });
      act(() => void vi.advanceTimersByTime(FRAME_LOAD_TIMEOUT_MS));
      expect(failNote()).toBeTruthy();
      rerender({ history: history(web, page as typeof web) });
      expect(failNote()).toBeNull();
    });
  });
});
