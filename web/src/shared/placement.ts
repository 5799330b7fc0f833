// Popovers and menus stay inside the window: one that would cross an edge opens on the other
// side of its anchor when there is room there, else it moves just far enough to fit.
import { useLayoutEffect, type MutableRef } from "preact/hooks";

export type Box = { left: number; top: number; right: number; bottom: number };

const MARGIN = 4;

function axis(start: number, end: number, size: number, anchor: [number, number] | null, gap: number): number {
  const length = end - start;
  if (start >= MARGIN && end <= size - MARGIN) return 0;
  if (anchor !== null) {
    const [anchorStart, anchorEnd] = anchor;
    // Opens after its anchor and crosses the far edge: before it, when that fits.
    if (end > size - MARGIN && start >= anchorEnd - 1 && anchorStart - gap - length >= MARGIN) return anchorStart - gap - length - start;
    // Opens before its anchor and crosses the near edge: after it, when that fits.
    if (start < MARGIN && end <= anchorStart + 1 && anchorEnd + gap + length <= size - MARGIN) return anchorEnd + gap - start;
  }
  if (length > size - 2 * MARGIN || start < MARGIN) return MARGIN - start;
  return size - MARGIN - end;
}

/** How far to move `box` (x, y) so that it lies inside `bounds` (the window, or the part of it that shows the box). */
export function placeInWindow(box: Box, anchor: Box | null, bounds: Box, gap = 6): { x: number; y: number } {
  const along = (start: number, end: number, from: number, to: number, a: [number, number] | null) =>
    axis(start - from, end - from, to - from, a === null ? null : [a[0] - from, a[1] - from], gap);
  return {
    x: along(box.left, box.right, bounds.left, bounds.right, null),
    y: along(box.top, box.bottom, bounds.top, bounds.bottom, anchor ? [anchor.top, anchor.bottom] : null),
  };
}

/** The window, less what the element's clipping ancestors hide. */
function visibleBounds(el: HTMLElement): Box {
  let bounds: Box = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  for (let a = el.parentElement; a !== null && a !== document.body; a = a.parentElement) {
    const style = getComputedStyle(a);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const r = a.getBoundingClientRect();
    bounds = {
      left: Math.max(bounds.left, r.left),
      top: Math.max(bounds.top, r.top),
      right: Math.min(bounds.right, r.right),
      bottom: Math.min(bounds.bottom, r.bottom),
    };
  }
  return bounds;
}

/** Keeps the element inside the window (and inside the cards that clip it) while it is shown, anchored to its parent. */
export function useKeepInWindow(ref: MutableRef<HTMLElement | null>, key: unknown = null): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (el === null) return;
    const place = () => {
      el.style.translate = "";
      const anchor = el.parentElement?.getBoundingClientRect() ?? null;
      const { x, y } = placeInWindow(el.getBoundingClientRect(), anchor, visibleBounds(el));
      if (x !== 0 || y !== 0) el.style.translate = `${Math.round(x)}px ${Math.round(y)}px`;
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [ref, key]);
}
