// Asks before a file, an executable or a download is handed to the system.
import { useEffect } from "preact/hooks";
import { CloseIcon, FileIcon, WarningIcon } from "../appearance/icons";
import { useI18n } from "../i18n/I18nProvider";
import type { LinkTarget } from "./links";

export type LinkWarningModalProps = {
  target: LinkTarget;
  busy: boolean;
  error: string | null;
  onOpen: () => void;
  onClose: () => void;
};

function texts(target: LinkTarget): { title: string; body: string } {
  const title =
    target.risk === "executable" ? "links.titleExecutable" : target.risk === "download" ? "links.titleDownload" : "links.titleFile";
  if (target.type === "url") {
    return { title, body: target.risk === "executable" ? "links.bodyExecutableUrl" : "links.bodyDownloadUrl" };
  }
  const body =
    target.risk === "executable" ? "links.bodyExecutableFile" : target.risk === "download" ? "links.bodyDownloadFile" : "links.bodyFile";
  return { title, body };
}

export function LinkWarningModal({ target, busy, error, onOpen, onClose }: LinkWarningModalProps) {
  const { t } = useI18n();
  const close = () => {
    if (!busy) onClose();
  };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [busy, onClose]);
  const { title, body } = texts(target);
  return (
    <div class="overlay" onClick={close}>
      <div
        class="modal link-warning-modal"
        role="dialog"
        aria-modal="true"
        aria-label={t(title)}
        onClick={(event) => event.stopPropagation()}
      >
        <div class="modal-head">
          <span class="link-warning-icon">{target.risk === "executable" ? <WarningIcon size={18} /> : <FileIcon size={18} />}</span>
          <h3 class="link-warning-title">{t(title)}</h3>
          <button type="button" class="icon-btn" aria-label={t("dialog.dismiss")} title={t("dialog.dismiss")} disabled={busy} onClick={close}>
            <CloseIcon size={14} />
          </button>
        </div>
        <p class="link-warning-body">{t(body)}</p>
        <pre class="link-warning-target">{target.type === "url" ? target.url : target.path}</pre>
        {error !== null && <div class="link-warning-error">{t("links.openFailed", { message: error })}</div>}
        <div class="modal-actions">
          <button type="button" class="btn" disabled={busy} onClick={close}>
            {t("links.cancel")}
          </button>
          <button type="button" class="btn btn-primary" disabled={busy} onClick={onOpen}>
            {t("links.openAnyway")}
          </button>
        </div>
      </div>
    </div>
  );
}
