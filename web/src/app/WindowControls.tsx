import { useEffect, useState } from "preact/hooks";
import { CloseIcon, MaximizeIcon, MinimizeIcon, RestoreIcon } from "../appearance/icons";
import { useI18n } from "../i18n/I18nProvider";
import { windowClose, windowIsMaximized, windowMinimize, windowToggleMaximize } from "../shell/bridge";

const ignore = () => undefined;

export function WindowControls() {
  const { t } = useI18n();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let alive = true;
    const ask = () => {
      windowIsMaximized().then((value) => {
        if (alive && typeof value === "boolean") setMaximized(value);
      }, ignore);
    };
    ask();
    window.addEventListener("resize", ask);
    return () => {
      alive = false;
      window.removeEventListener("resize", ask);
    };
  }, []);

  const toggle = () => {
    windowToggleMaximize().then((value) => {
      if (typeof value === "boolean") setMaximized(value);
    }, ignore);
  };
  const sizeLabel = t(maximized ? "window.restore" : "window.maximize");
  return (
    <div class="win-controls">
      <button type="button" class="win-btn" aria-label={t("window.minimize")} title={t("window.minimize")} onClick={() => void windowMinimize().catch(ignore)}>
        <MinimizeIcon size={13} />
      </button>
      <button type="button" class="win-btn" aria-label={sizeLabel} title={sizeLabel} onClick={toggle}>
        {maximized ? <RestoreIcon size={13} /> : <MaximizeIcon size={13} />}
      </button>
      <button type="button" class="win-btn win-btn-close" aria-label={t("window.close")} title={t("window.close")} onClick={() => void windowClose().catch(ignore)}>
        <CloseIcon size={14} />
      </button>
    </div>
  );
}
