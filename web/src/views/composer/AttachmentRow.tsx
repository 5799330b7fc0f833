import { CloseIcon } from "../../appearance/icons";
import { FileBadge } from "../../appearance/FileBadge";
import { useI18n } from "../../i18n/I18nProvider";
import { attachmentExtension, formatFileSize, type Attachment } from "./attachments";

export interface AttachmentRowProps {
  attachments: readonly Attachment[];
  onRemove: (id: string) => void;
  /** Opens the viewer at the position among the image attachments. */
  onView: (imageIndex: number) => void;
  onMenu: (id: string, x: number, y: number) => void;
}

export function AttachmentRow({ attachments, onRemove, onView, onMenu }: AttachmentRowProps) {
  const { t } = useI18n();
  let imageIndex = -1;
  return (
    <div class="composer-attachments">
      {attachments.map((att) => {
        const remove = (
          <button type="button" class="att-chip-close" aria-label={t("chat.removeAttachment")} title={t("chat.removeAttachment")} onClick={() => onRemove(att.id)}>
            <CloseIcon size={12} />
          </button>
        );
        if (att.kind === "image") {
          imageIndex += 1;
          const position = imageIndex;
          return (
            <div key={att.id} class="att-chip">
              <img
                class="att-thumb"
                src={att.previewUrl}
                alt={att.name}
                title={`${att.name} · ${formatFileSize(att.size)}`}
                role="button"
                tabIndex={0}
                onClick={() => onView(position)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    onView(position);
                  }
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  onMenu(att.id, e.clientX, e.clientY);
                }}
              />
              {remove}
            </div>
          );
        }
        return (
          <div key={att.id} class="att-chip" title={att.path ?? att.name}>
            <FileBadge extension={attachmentExtension(att.name)} size={28} />
            <div class="att-chip-meta">
              <span class="att-chip-name">{att.name}</span>
              <span class="att-chip-sub">{att.kind === "workspace" ? att.path : formatFileSize(att.size)}</span>
            </div>
            {remove}
          </div>
        );
      })}
    </div>
  );
}
