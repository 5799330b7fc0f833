// The page draws its own title bars (the window has no system frame): a press
// on one moves the window, a double click maximizes or restores it.
import { windowDrag, windowToggleMaximize } from "../shell/bridge";

export const dragExcludeSelector = "button, a, input, select, textarea, label, [role='button'], [role='tab']";

function onControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(dragExcludeSelector) !== null;
}

export function onTitleBarMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || event.detail > 1 || onControl(event.target)) return;
  event.preventDefault();
  windowDrag().catch(() => undefined);
}

export function onTitleBarDoubleClick(event: MouseEvent): void {
  if (onControl(event.target)) return;
  windowToggleMaximize().catch(() => undefined);
}

/** The two handlers every title-bar element carries. */
export const dragRegion = {
  onMouseDown: onTitleBarMouseDown,
  onDblClick: onTitleBarDoubleClick,
};
