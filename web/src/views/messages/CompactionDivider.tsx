import type { CompactionItem } from "../../chat/types";
import { CompressIcon, ErrorCircleIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";

const LABELS: Record<string, string> = {
  running: "chat.compactionRunning",
  failed: "chat.compactionFailed",
  aborted: "chat.compactionAborted",
};

const FAMILIES: Record<string, string> = {
  running: "",
  done: "compaction-done",
  failed: "compaction-failed",
  aborted: "compaction-aborted",
};

export function CompactionDivider({ item }: { item: CompactionItem }) {
  const { t } = useI18n();
  const label = LABELS[item.status] ?? "chat.compactionDone";
  const family = FAMILIES[item.status] ?? "compaction-done";
  let detail = "";
  if (item.tokensBefore !== undefined && item.tokensAfter !== undefined) {
    detail = t("chat.compactionTokens", { before: item.tokensBefore, after: item.tokensAfter });
  } else if (item.tokensBefore !== undefined) {
    detail = t("chat.compactionTokensBefore", { before: item.tokensBefore });
  }
  return (
    <>
      <div class={`compaction-divider ${family}`.trim()} role="status">
        <span class="compaction-line" />
        <span class="compaction-pill">
          <span class="compaction-icon">
            {item.status === "running" ? <span class="step-spinner" aria-hidden="true" /> : <CompressIcon size={13} />}
          </span>
          <span class="compaction-label">{t(label)}</span>
          {detail !== "" && <span class="compaction-detail">{detail}</span>}
        </span>
        <span class="compaction-line" />
      </div>
      {item.error !== undefined && (
        <div class="note note-error compaction-error">
          <span class="note-icon"><ErrorCircleIcon /></span>
          {t("chat.compactionError", { message: item.error })}
        </div>
      )}
    </>
  );
}
