import { createPortal } from "preact/compat";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useI18n } from "../../i18n/I18nProvider";

export type SessionContextMenuProps = {
  x: number;
  y: number;
  archived: boolean;
  onRename: () => void;
  onFork: () => void;
  onArchive: () => void;
  onDelete: () => void;
  onClose: () => void;
};

const EDGE = 4;

/** Keeps a box of `size` at `at` inside `room`, `EDGE` pixels from either side. */
export function clampToWindow(at: number, size: number, room: number): number {
  return Math.max(EDGE, Math.min(at, room - size - EDGE));
}

export function SessionContextMenu(props: SessionContextMenuProps) {
  const { t } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ left: props.x, top: props.y });
  const [armed, setArmed] = useState(false);
  const close = useRef(props.onClose);
  close.current = props.onClose;

  useLayoutEffect(() => {
    const menu = ref.current;
    if (!menu) return;
    const box = menu.getBoundingClientRect();
    setPosition({
      left: clampToWindow(props.x, box.width, window.innerWidth),
      top: clampToWindow(props.y, box.height, window.innerHeight),
    });
    menu.querySelector<HTMLButtonElement>("button")?.focus();
  }, [props.x, props.y]);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close.current();
    };
    const onAway = () => close.current();
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("blur", onAway);
    window.addEventListener("resize", onAway);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("blur", onAway);
      window.removeEventListener("resize", onAway);
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close.current();
      return;
    }
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const items = [...(ref.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const step = e.key === "ArrowDown" ? 1 : -1;
    items[(at + step + items.length) % items.length]?.focus();
  };

  const item = (label: string, action: () => void) => (
    <button
      type="button"
      role="menuitem"
      class="ctx-item"
      onClick={() => {
        props.onClose();
        action();
      }}
    >
      {label}
    </button>
  );

  return createPortal(
    <div
      ref={ref}
      class="ctx-menu"
      role="menu"
      style={{ left: `${position.left}px`, top: `${position.top}px` }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
    >
      {item(t("session.rename"), props.onRename)}
      {item(t("session.fork"), props.onFork)}
      {item(t(props.archived ? "session.unarchive" : "session.archive"), props.onArchive)}
      <div class="ctx-sep" role="separator" />
      <button
        type="button"
        role="menuitem"
        class={armed ? "ctx-item danger armed" : "ctx-item danger"}
        onClick={() => {
          if (!armed) {
            setArmed(true);
            return;
          }
          props.onClose();
          props.onDelete();
        }}
      >
        {t(armed ? "session.deleteConfirm" : "session.delete")}
      </button>
    </div>,
    document.body,
  );
}
