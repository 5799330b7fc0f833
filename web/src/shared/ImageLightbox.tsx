import { createPortal } from "preact/compat";
import { useEffect, useRef, useState } from "preact/hooks";
import { ArrowLeftIcon, ArrowRightIcon, CloseIcon, CopyIcon } from "../appearance/icons";
import { useI18n } from "../i18n/I18nProvider";
import { ContextMenu } from "./ContextMenu";
import { copyImageToClipboard } from "./image";

export interface LightboxImage {
  src: string;
  alt?: string;
  name?: string;
}

export interface ImageLightboxProps {
  images: readonly LightboxImage[];
  index: number;
  onIndexChange: (index: number) => void;
  onClose: () => void;
  /** How an image reaches the clipboard; the system clipboard by default. */
  copyImage?: (src: string) => Promise<void>;
}

const TOAST_MS = 1600;

/** The step through a list of n images, wrapping at both ends. */
export const stepIndex = (index: number, delta: number, n: number): number => (((index + delta) % n) + n) % n;

export function ImageLightbox({ images, index, onIndexChange, onClose, copyImage = copyImageToClipboard }: ImageLightboxProps) {
  const { t } = useI18n();
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [toast, setToast] = useState<{ ok: boolean } | null>(null);
  const image = images[index];
  const count = images.length;

  // A new image drops the old one's menu and toast; so does closing.
  useEffect(() => {
    setMenu(null);
    setToast(null);
  }, [index, image?.src]);

  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => setToast(null), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast]);

  const state = useRef({ menu, index, count, onClose, onIndexChange });
  state.current = { menu, index, count, onClose, onIndexChange };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = state.current;
      if (e.key === "Escape") {
        e.preventDefault();
        if (s.menu) setMenu(null);
        else s.onClose();
      } else if (s.count > 1 && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
        e.preventDefault();
        s.onIndexChange(stepIndex(s.index, e.key === "ArrowLeft" ? -1 : 1, s.count));
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!image) return null;

  const copy = () => {
    const src = image.src;
    copyImage(src).then(
      () => state.current.index === index && setToast({ ok: true }),
      () => state.current.index === index && setToast({ ok: false }),
    );
  };
  const closeOnLayer = (e: MouseEvent) => {
    if (e.target === e.currentTarget) onClose();
  };

  return createPortal(
    <div class="image-lightbox" role="dialog" aria-modal="true" aria-label={t("chat.imagePreview")} onMouseDown={closeOnLayer}>
      <div class="image-lightbox-top">
        {count > 1 && <span class="image-lightbox-count">{`${index + 1} / ${count}`}</span>}
        <button type="button" class="image-lightbox-btn" aria-label={t("chat.copyImage")} title={t("chat.copyImage")} onClick={copy}>
          <CopyIcon />
        </button>
        <button type="button" class="image-lightbox-btn" aria-label={t("settings.close")} title={t("settings.close")} onClick={onClose}>
          <CloseIcon />
        </button>
      </div>
      {count > 1 && (
        <button
          type="button"
          class="image-lightbox-btn image-lightbox-nav prev"
          aria-label={t("chat.previousImage")}
          onClick={() => onIndexChange(stepIndex(index, -1, count))}
        >
          <ArrowLeftIcon size={18} />
        </button>
      )}
      <figure class="image-lightbox-stage" onMouseDown={closeOnLayer}>
        <img
          class="image-lightbox-img"
          src={image.src}
          alt={image.alt ?? image.name ?? ""}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ x: e.clientX, y: e.clientY });
          }}
        />
        {image.name && <figcaption class="image-lightbox-caption">{image.name}</figcaption>}
      </figure>
      {count > 1 && (
        <button
          type="button"
          class="image-lightbox-btn image-lightbox-nav next"
          aria-label={t("chat.nextImage")}
          onClick={() => onIndexChange(stepIndex(index, 1, count))}
        >
          <ArrowRightIcon size={18} />
        </button>
      )}
      {toast && (
        <div class={toast.ok ? "image-lightbox-toast" : "image-lightbox-toast error"} role="status">
          {t(toast.ok ? "chat.imageCopied" : "chat.copyImageFailed")}
        </div>
      )}
      {menu && (
        <ContextMenu
          variant="image"
          x={menu.x}
          y={menu.y}
          items={[{ label: t("chat.copyImage"), onSelect: copy }]}
          onClose={() => setMenu(null)}
        />
      )}
    </div>,
    document.body,
  );
}
