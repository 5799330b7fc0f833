import { useI18n } from "../i18n/I18nProvider";
import { bannerBodyText, bannerVisible } from "./update";
import type { Updater } from "./useUpdater";

export function UpdateBanner({ updater }: { updater: Updater }) {
  const { t } = useI18n();
  const { state } = updater;
  if (!bannerVisible(state, updater.dismissed)) return null;
  const body = bannerBodyText(state);
  const offers = state.phase === "available" || state.phase === "error";
  return (
    <div class={state.phase === "error" ? "update-banner error" : "update-banner"} role="status" aria-live="polite">
      <div class="update-banner-title">{t("update.title")}</div>
      {body && <div class="update-banner-body">{t(body.key, body.values)}</div>}
      {state.phase === "available" && state.notes !== null && <div class="update-banner-notes" style={{ whiteSpace: "pre-wrap" }}>{state.notes}</div>}
      {state.phase === "downloading" && (
        <div class="update-banner-bar">
          {state.percent === null ? (
            <div class="update-banner-fill indeterminate" />
          ) : (
            <div class="update-banner-fill" style={{ width: `${state.percent}%` }} />
          )}
        </div>
      )}
      {offers && (
        <>
          <div class="update-banner-note">{t("update.restartNote")}</div>
          <div class="update-banner-actions">
            <button type="button" class="btn btn-quiet" onClick={updater.dismiss}>
              {t("update.later")}
            </button>
            <button type="button" class="btn btn-primary" onClick={() => void updater.install()}>
              {t(state.phase === "available" ? "update.install" : "update.retry")}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
