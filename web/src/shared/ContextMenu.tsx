import { createPortal } from "preact/compat";
import { useEffect, useRef } from "preact/hooks";

export interface ContextMenuItem {
  label: string;
  onSelect: () => void;
  danger?: boolean;
}

/** A separator line between groups of items. */
export const MENU_SEPARATOR = "separator" as const;

export interface ContextMenuProps {
  x: number;
  y: number;
  items: readonly (ContextMenuItem | typeof MENU_SEPARATOR)[];
  onClose: () => void;
  /** The image viewer's menu sits above the viewer. */
  variant?: "default" | "image";
}

const MENU_WIDTH = 184;
const ITEM_HEIGHT = 34;
const MARGIN = 8;

/** Where a menu opened at (x, y) starts so that it stays inside the window. */
export function menuPosition(x: number, y: number, itemCount: number, width: number, height: number) {
  return {
    left: Math.max(MARGIN, Math.min(x, width - MENU_WIDTH)),
    top: Math.max(MARGIN, Math.min(y, height - ITEM_HEIGHT * itemCount - 16)),
  };
}

export function ContextMenu({ x, y, items, onClose, variant = "default" }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    // Capture: the menu must hear the press before any other handler can stop it.
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close.current();
    };
    const onAway = () => close.current();
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("scroll", onAway, true);
    window.addEventListener("wheel", onAway, true);
    window.addEventListener("resize", onAway);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("scroll", onAway, true);
      window.removeEventListener("wheel", onAway, true);
      window.removeEventListener("resize", onAway);
    };
  }, []);

  const { left, top } = menuPosition(x, y, items.length, window.innerWidth, window.innerHeight);
  const image = variant === "image";
  const menu = (
    <div
      ref={ref}
      class={image ? "image-context-menu" : "ctx-menu"}
      role="menu"
      style={{ left: `${left}px`, top: `${top}px` }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item, i) =>
        item === MENU_SEPARATOR ? (
          <div key={`sep-${i}`} class="ctx-sep" role="separator" />
        ) : (
          <button
            key={`${i}-${item.label}`}
            type="button"
            role="menuitem"
            class={[image ? "image-context-item" : "ctx-item", item.danger ? "danger" : ""].filter(Boolean).join(" ")}
            onClick={() => {
              onClose();
              item.onSelect();
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>
  );
  return createPortal(menu, document.body);
}
