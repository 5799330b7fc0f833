import { useEffect, useRef, useState } from "preact/hooks";
import { ArrowRightIcon, GaugeIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import { formatMediumDate } from "../../shared/time";
import { formatResetTime, usedPercent, type UsageInfo, type UsageLimit } from "../../shared/usage";

export const POPOVER_CLOSE_DELAY_MS = 140;

export function UsageLimits({ usage }: { usage: UsageInfo | null }) {
  const { t, language } = useI18n();
  const limits = usage?.limits ?? null;
  const rows: [string, UsageLimit][] = [];
  if (limits?.five_hour) rows.push([t("usage.fiveHour"), limits.five_hour]);
  if (limits?.weekly) rows.push([t("usage.weekly"), limits.weekly]);
  const periodEnd = usage?.plan?.period_end;
  return usage === null ? (
    <div class="usage-popover-empty">{t("topbar.usageUnknown")}</div>
  ) : (
        <div class="usage-popover-rows">
          {rows.length === 0 && <div class="usage-popover-muted">{t("settings.freePlan")}</div>}
          {rows.map(([label, limit]) => {
            const pct = usedPercent(limit);
            const resets = limit.resets_in_seconds;
            return (
              <div class="usage-popover-row" key={label}>
                <div class="usage-popover-row-head">
                  <span class="usage-popover-label">{label}</span>
                  <span class="usage-popover-val">{t("usage.usedPct", { pct })}</span>
                </div>
                <div class="usage-bar">
                  <div class={pct >= 100 ? "usage-bar-fill spent" : "usage-bar-fill"} style={{ width: `${pct}%` }} />
                </div>
                {resets !== undefined && resets !== null && Number(resets) !== 0 && (
                  <span class="usage-popover-sub">{t("usage.resetsIn", { time: formatResetTime(resets, t) })}</span>
                )}
              </div>
            );
          })}
          {periodEnd && (
            <span class="usage-popover-muted">{t("usage.renewsOn", { date: formatMediumDate(periodEnd, language) })}</span>
          )}
        </div>
  );
}

/** The footer's usage button with its popover: shown on hover or focus, pinned by a click. */
export function UsageButton({ usage, onSettings }: { usage: UsageInfo | null; onSettings: () => void }) {
  const { t } = useI18n();
  const [hovered, setHovered] = useState(false);
  const [pinned, setPinned] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);

  const cancelClose = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const enter = () => {
    cancelClose();
    setHovered(true);
  };
  const leave = () => {
    cancelClose();
    timer.current = setTimeout(() => setHovered(false), POPOVER_CLOSE_DELAY_MS);
  };
  useEffect(() => cancelClose, []);

  useEffect(() => {
    if (!pinned) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!button.current?.contains(target) && !popover.current?.contains(target)) setPinned(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setPinned(false);
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [pinned]);

  const plan = usage?.plan?.label;
  const open = hovered || pinned;
  return (
    <div class="usage-pips" style={{ position: "relative" }}>
      <button
        ref={button}
        type="button"
        class="icon-btn"
        aria-label={t("usage.limitsTitle")}
        aria-expanded={open}
        onMouseEnter={enter}
        onMouseLeave={leave}
        onFocus={enter}
        onBlur={leave}
        onClick={() => setPinned((p) => !p)}
      >
        <GaugeIcon />
      </button>
      {open && (
        <div ref={popover} class="usage-popover" onMouseEnter={enter} onMouseLeave={leave} onFocusIn={enter} onFocusOut={leave}>
          <div class="usage-popover-head">
            <span class="usage-popover-title">
              {[t("usage.limitsTitle"), typeof plan === "string" && plan !== "" ? plan : t("usage.freeTier")].join(" · ")}
            </span>
            <button
              type="button"
              class="usage-popover-link"
              onClick={() => {
                cancelClose();
                setHovered(false);
                setPinned(false);
                onSettings();
              }}
            >
              {t("usage.viewAll")}
              <ArrowRightIcon size={13} />
            </button>
          </div>
          <UsageLimits usage={usage} />
        </div>
      )}
    </div>
  );
}
