import { useState } from "preact/hooks";
import { DocumentIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import type { ChangeSummary } from "./changes";

export interface ChangeSummaryCardProps {
  summary: ChangeSummary;
  onReview: () => void;
  onOpenFile: (toolId: string) => void;
}

const SHOWN_FILES = 3;

export function DiffStats({ added, removed }: { added: number; removed: number }) {
  return (
    <span class="diff-stats">
      <span class="diff-stat-add">{`+${added}`}</span>
      <span class="diff-stat-del">{`-${removed}`}</span>
    </span>
  );
}

export function ChangeSummaryCard({ summary, onReview, onOpenFile }: ChangeSummaryCardProps) {
  const { t } = useI18n();
  const [showAll, setShowAll] = useState(false);
  const files = showAll ? summary.files : summary.files.slice(0, SHOWN_FILES);
  const more = summary.files.length - SHOWN_FILES;
  return (
    <div class="tool">
      <div class="tool-head-row">
        <span class="tool-icon-box"><DocumentIcon size={14} /></span>
        <div class="tool-title-line">
          <span class="tool-name">{t("tool.editedFiles", { count: summary.files.length })}</span>
          <DiffStats added={summary.added} removed={summary.removed} />
        </div>
        <div class="tool-head-actions">
          <button type="button" class="tool-review-btn" onClick={onReview}>
            {t("tool.review")}
          </button>
        </div>
      </div>
      <div class="tool-file-list">
        {files.map((file) => (
          <button type="button" key={file.path} class="tool-file-row" title={file.path} onClick={() => onOpenFile(file.toolId)}>
            <span class="tool-file-path">{file.path}</span>
            <DiffStats added={file.added} removed={file.removed} />
          </button>
        ))}
      </div>
      {more > 0 && (
        <button type="button" class="tool-more-btn" onClick={() => setShowAll(!showAll)}>
          {showAll ? t("tool.showLessFiles") : t("tool.showMoreFiles", { count: more })}
        </button>
      )}
    </div>
  );
}
