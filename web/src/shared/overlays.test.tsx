import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { ContextMenu, MENU_SEPARATOR, menuPosition } from "./ContextMenu";
import { ImageLightbox, type LightboxImage } from "./ImageLightbox";

afterEach(cleanup);

describe("menuPosition", () => {
  it.each([
    { x: 1180, y: 100, n: 3, expected: { left: 1180 - 184, top: 100 } },
    { x: 0, y: 0, n: 3, expected: { left: 8, top: 8 } },
    { x: 300, y: 770, n: 4, expected: { left: 300, top: 780 - 34 * 4 - 16 } },
    { x: 5000, y: 5000, n: 40, expected: { left: 996, top: 8 } },
  ])("($x, $y) with $n items", ({ x, y, n, expected }) => {
    expect(menuPosition(x, y, n, 1180, 780)).toEqual(expected);
  });
});

describe("ContextMenu", () => {
  function open() {
    const order: string[] = [];
    const onClose = vi.fn(() => order.push("close"));
    const onDelete = vi.fn(() => order.push("delete"));
    render(
      <div>
        <p>outside</p>
        <ContextMenu
          x={10}
          y={10}
          items={[{ label: "Rename", onSelect: () => order.push("rename") }, MENU_SEPARATOR, { label: "Delete", onSelect: onDelete, danger: true }]}
          onClose={onClose}
        />
      </div>,
    );
    return { onClose, onDelete, order };
  }

  it("closes first and then runs the chosen action", () => {
    const { order } = open();
    const item = screen.getByText("Delete");
    expect(item.className).toBe("ctx-item danger");
    fireEvent.click(item);
    expect(order).toEqual(["close", "delete"]);
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("outside"))],
    ["scrolling", () => fireEvent.scroll(window)],
    ["a resize", () => fireEvent(window, new Event("resize"))],
  ])("closes on %s", (_, act) => {
    const { onClose } = open();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stays open on a press inside and suppresses the page menu", () => {
    const { onClose } = open();
    fireEvent.mouseDown(screen.getByText("Rename"));
    const menu = screen.getByRole("menu");
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    menu.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("ImageLightbox", () => {
  const images: LightboxImage[] = [
    { src: "data:image/png;base64,AA==", name: "one.png" },
    { src: "data:image/png;base64,AQ==", name: "two.png" },
    { src: "data:image/png;base64,Ag==" },
  ];

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function Harness(props: { start: number; copyImage?: (src: string) => Promise<void>; onClose?: () => void; list?: LightboxImage[] }) {
    const [index, setIndex] = useState(props.start);
    return (
      <I18nProvider language="en">
        <ImageLightbox images={props.list ?? images} index={index} onIndexChange={setIndex} onClose={props.onClose ?? (() => {})} copyImage={props.copyImage} />
      </I18nProvider>
    );
  }

  const shownSrc = () => (document.querySelector(".image-lightbox-img") as HTMLImageElement).getAttribute("src");

  it("steps with the arrow keys and wraps at both ends", () => {
    render(<Harness start={2} />);
    expect(screen.getByText("3 / 3")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(shownSrc()).toBe(images[0]!.src);
    expect(screen.getByText("one.png")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(shownSrc()).toBe(images[2]!.src);
    fireEvent.click(screen.getByLabelText("Previous image"));
    expect(shownSrc()).toBe(images[1]!.src);
  });

  it("has no count or step buttons for one image, and nothing without an image", () => {
    const view = render(<Harness start={0} list={[images[0]!]} />);
    expect(screen.queryByLabelText("Next image")).toBeNull();
    expect(document.querySelector(".image-lightbox-count")).toBeNull();
    view.unmount();
    render(<Harness start={5} />);
    expect(document.querySelector(".image-lightbox")).toBeNull();
  });

  it("closes the image menu on Escape before the lightbox", () => {
    const onClose = vi.fn();
    render(<Harness start={0} onClose={onClose} />);
    fireEvent.contextMenu(document.querySelector(".image-lightbox-img")!);
    expect(document.querySelector(".image-context-menu")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".image-context-menu")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a press on the dark layer but not on the image", () => {
    const onClose = vi.fn();
    render(<Harness start={0} onClose={onClose} />);
    fireEvent.mouseDown(document.querySelector(".image-lightbox-img")!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector(".image-lightbox")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "success", copy: () => Promise.resolve(), text: "Image copied", cls: "image-lightbox-toast" },
    { name: "failure", copy: () => Promise.reject(new Error("x")), text: "Could not copy image", cls: "image-lightbox-toast error" },
  ])("shows a toast for 1.6 s after a copy ($name)", async ({ copy, text, cls }) => {
    const copyImage = vi.fn(copy);
    render(<Harness start={1} copyImage={copyImage} />);
    fireEvent.click(screen.getByLabelText("Copy image"));
    await act(async () => {
      await Promise.resolve();
    });
    expect(copyImage).toHaveBeenCalledWith(images[1]!.src);
    expect(screen.getByText(text).className).toBe(cls);
    act(() => void vi.advanceTimersByTime(1599));
    expect(screen.queryByText(text)).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText(text)).toBeNull();
  });

  it("drops the toast when the image changes", async () => {
    render(<Harness start={0} copyImage={() => Promise.resolve()} />);
    fireEvent.click(screen.getByLabelText("Copy image"));
    await act(async () => {
      await Promise.resolve();
    });
    expect(screen.queryByText("Image copied")).not.toBeNull();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.queryByText("Image copied")).toBeNull();
  });
});
