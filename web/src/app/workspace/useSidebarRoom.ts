// Whether the sidebar has room beside an open side panel. On a narrow window the panel shrinks
// first, down to its least width; below that the sidebar steps aside so that the conversation
// keeps its own least width, and comes back when the panel closes or the window grows.
import { useEffect, useState } from "preact/hooks";

/** The sidebar, the conversation's and the panel's least widths, and the cards' margins. */
export const SIDEBAR_WIDTH = 248;
export const MIN_CONVERSATION = 400;
export const MIN_PANEL = 360;
const MARGINS = 16;

/** The least window width at which the sidebar, the conversation and an open panel fit side by side. */
export const ROOM_FOR_ALL = SIDEBAR_WIDTH + MIN_CONVERSATION + MIN_PANEL + MARGINS;

export function sidebarShown(wanted: boolean, panelOpen: boolean, windowWidth: number): boolean {
  return wanted && !(panelOpen && windowWidth < ROOM_FOR_ALL);
}

export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const measure = () => setWidth(window.innerWidth);
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
  return width;
}
