import { useEffect, useState } from "preact/hooks";
import type { ImageBlock } from "../../chat/types";
import { useI18n } from "../../i18n/I18nProvider";
import { ContextMenu } from "../../shared/ContextMenu";
import { ImageLightbox } from "../../shared/ImageLightbox";
import { copyImageToClipboard } from "../../shared/image";

export interface UserImagesProps {
  images: readonly ImageBlock[];
  /** How an image reaches the clipboard; the system clipboard by default. */
  copyImage?: (src: string) => Promise<void>;
}

const TOAST_MS = 1600;

export const imageSource = (image: ImageBlock) => `data:${image.mimeType};base64,${image.data}`;

export function UserImages({ images, copyImage = copyImageToClipboard }: UserImagesProps) {
  const { t } = useI18n();
  const [viewing, setViewing] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ index: number; x: number; y: number } | null>(null);
  const [toast, setToast] = useState<"copied" | "error" | null>(null);

  useEffect(() => {
    if (toast === null) return;
    const timer = window.setTimeout(() => setToast(null), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast]);

  const copiedOk = toast === "copied";
  const sources = images.map((image, i) => ({ src: imageSource(image), alt: `${t("chat.imagePreview")} ${i + 1}` }));
  return (
    <div class="user-images">
      {sources.map((image, i) => (
        <button
          type="button"
          key={i}
          class="user-image-btn"
          onClick={() => setViewing(i)}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ index: i, x: e.clientX, y: e.clientY });
          }}
        >
          <img class="user-image" src={image.src} alt={image.alt} />
        </button>
      ))}
      {viewing !== null && (
        <ImageLightbox images={sources} index={viewing} onIndexChange={setViewing} onClose={() => setViewing(null)} copyImage={copyImage} />
      )}
      {menu !== null && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              label: t("chat.copyImage"),
              onSelect: () => {
                const src = sources[menu.index]?.src;
                if (src === undefined) return;
                copyImage(src).then(
                  () => setToast("copied"),
                  () => setToast("error"),
                );
              },
            },
          ]}
        />
      )}
      {toast !== null && (
        <div class={copiedOk ? "image-lightbox-toast" : "image-lightbox-toast error"} role="status">
          {t(copiedOk ? "chat.imageCopied" : "chat.copyImageFailed")}
        </div>
      )}
    </div>
  );
}
