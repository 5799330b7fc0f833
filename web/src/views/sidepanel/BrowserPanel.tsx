// The in-app browser: an address bar over a sandboxed frame.
import { useEffect, useState } from "preact/hooks";
import * as I from "../../appearance/icons";
import { useI18n } from "../../i18n";
import { FRAME_ALLOW, FRAME_SANDBOX, safeFrameUrl } from "./address";
import { FRAME_LOAD_TIMEOUT_MS, judgeFrameLoad, type FrameLoad } from "./frame_load";
import { canGoBack, canGoForward, currentEntry, type BrowserHistory } from "./history";

export type BrowserPanelProps = {
  history: BrowserHistory;
  busy: boolean;
  error: string | null;
  onNavigate: (address: string) => void;
  onBack: () => void;
  onForward: () => void;
  /** Opens the address with the system's browser; the caller ignores failures. */
  onOpenSystem: (url: string) => void;
  onClose: () => void;
  /** The page's own origin, which a frame must never show. */
  pageOrigin?: string;
};

export function BrowserPanel(props: BrowserPanelProps) {
  const { t } = useI18n();
  const entry = currentEntry(props.history);
  const frameUrl = entry === null ? null : safeFrameUrl(entry.url, props.pageOrigin ?? window.location.origin);
  const [draft, setDraft] = useState(entry?.label ?? "");
  const [reloads, setReloads] = useState(0);
  // The verdict belongs to one frame: a load that comes before the effects run still counts.
  const frameKey = `${frameUrl ?? ""}#${reloads}`;
  const [verdict, setVerdict] = useState<{ key: string; load: FrameLoad } | null>(null);
  const load: FrameLoad = verdict?.key === frameKey ? verdict.load : "loading";

  useEffect(() => setDraft(entry?.label ?? ""), [entry?.url, entry?.label]);

  useEffect(() => {
    if (frameUrl === null) return;
    const timer = setTimeout(
      () => setVerdict((now) => (now?.key === frameKey ? now : { key: frameKey, load: "failed" })),
      FRAME_LOAD_TIMEOUT_MS,
    );
    return () => clearTimeout(timer);
  }, [frameKey]);

  const submit = (event: Event) => {
    event.preventDefault();
    if (draft.trim() !== "") props.onNavigate(draft);
  };

  return (
    <div class="browser-panel">
      <form class="browser-bar" onSubmit={submit}>
        <button type="button" class="icon-btn" aria-label={t("browser.back")} title={t("browser.back")} disabled={!canGoBack(props.history)} onClick={props.onBack}>
          <I.ArrowLeftIcon />
        </button>
        <button type="button" class="icon-btn" aria-label={t("browser.forward")} title={t("browser.forward")} disabled={!canGoForward(props.history)} onClick={props.onForward}>
          <I.ArrowRightIcon />
        </button>
        <button type="button" class="icon-btn" aria-label={t("browser.reload")} title={t("browser.reload")} disabled={frameUrl === null} onClick={() => setReloads((n) => n + 1)}>
          <I.ReloadIcon />
        </button>
        <input
          class="field browser-address"
          aria-label={t("browser.address")}
          placeholder={t("browser.addressPlaceholder")}
          value={draft}
          spellcheck={false}
          autocapitalize="off"
          autocorrect="off"
          autocomplete="off"
          onInput={(e) => setDraft(e.currentTarget.value)}
        />
        <button type="button" class="icon-btn" aria-label={t("browser.openSystem")} title={t("browser.openSystem")} disabled={entry === null} onClick={() => entry && props.onOpenSystem(entry.url)}>
          <I.ExternalLinkIcon />
        </button>
        <button type="button" class="icon-btn" aria-label={t("settings.close")} title={t("settings.close")} onClick={props.onClose}>
          <I.CloseIcon />
        </button>
      </form>
      {props.error !== null && props.error !== "" && (
        <div class="note note-error browser-error" role="alert">
          <span class="note-icon"><I.ErrorCircleIcon /></span>
          {props.error}
        </div>
      )}
      {frameUrl !== null ? (
        <>
          {load === "failed" && (
            <div class="note note-warning browser-error" role="alert">
              <span class="note-icon"><I.WarningIcon /></span>
              {t("browser.loadFailed")}
            </div>
          )}
          <iframe
            key={frameKey}
            class="browser-frame"
            src={frameUrl}
            title={t("browser.frameTitle")}
            sandbox={FRAME_SANDBOX}
            allow={FRAME_ALLOW}
            referrerpolicy="no-referrer"
            onLoad={(e) => {
              const judged = judgeFrameLoad(e.currentTarget);
              if (judged !== "loading") setVerdict({ key: frameKey, load: judged });
            }}
          />
          <div class="browser-hint">{t("browser.framingHint")}</div>
        </>
      ) : (
        <div class="browser-empty">
          {props.busy ? (
            <p>…</p>
          ) : (
            <>
              <span class="browser-empty-icon"><I.GlobeIcon size={22} /></span>
              <h3>{t("browser.emptyTitle")}</h3>
              <p>{t("browser.emptyBody")}</p>
            </>
          )}
        </div>
      )}
    </div>
  );
}
