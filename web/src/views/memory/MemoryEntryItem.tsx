import { useState } from "preact/hooks";
import { TrashIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { formatRelativeTime } from "../../shared";
import { useTwoClickConfirm } from "../pages/useTwoClickConfirm";
import type { MemoryAct } from "./MemoryAddForm";
import { MEMORY_TEXT_LIMIT, type MemoryEntry } from "./state";

export function MemoryEntryItem(props: { entry: MemoryEntry; scope: "workspace" | "global"; root: string; act: MemoryAct; busy: boolean }) {
  const { t, language } = useI18n();
  const { entry } = props;
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(entry.text);
  const remove = useTwoClickConfirm();
  const target = { scope: props.scope, root: props.root, id: entry.id };

  const save = async () => {
    if (await props.act("update", { ...target, text: draft })) setEditing(false);
  };
  const cancel = () => {
    setDraft(entry.text);
    setEditing(false);
  };
  const onDelete = () => {
    if (remove.confirm(entry.id)) void props.act("remove", target);
  };
  const armed = remove.armed === entry.id;

  return (
    <div class="memory-entry" data-entry={entry.id}>
      <div class="memory-entry-main">
        <span class={`memory-kind memory-kind-${entry.kind}`}>{t(`memory.kind.${entry.kind}`)}</span>
        {editing ? (
          <div class="memory-edit">
            <textarea class="field" rows={3} maxLength={MEMORY_TEXT_LIMIT} value={draft} onInput={(e) => setDraft(e.currentTarget.value)} />
            <div class="row">
              <span class="fine">{t("memory.chars", { count: draft.length, max: MEMORY_TEXT_LIMIT })}</span>
              <button type="button" class="btn btn-primary" disabled={props.busy} onClick={() => void save()}>
                {t("modules.save")}
              </button>
              <button type="button" class="btn btn-quiet" onClick={cancel}>
                {t("signin.cancel")}
              </button>
            </div>
          </div>
        ) : (
          <div class="memory-text">{entry.text}</div>
        )}
        <div class="memory-entry-meta">
          {t(entry.source === "user" ? "memory.source.user" : "memory.source.agent")} · {formatRelativeTime(entry.updatedAt, Date.now(), language)}
        </div>
      </div>
      <div class="memory-entry-actions">
        {!editing && (
          <button
            type="button"
            class="btn btn-quiet"
            onClick={() => {
              setDraft(entry.text);
              setEditing(true);
            }}
          >
            {t("memory.edit")}
          </button>
        )}
        {armed ? (
          <button type="button" class="btn btn-danger armed" disabled={props.busy} onClick={onDelete}>
            {t("memory.confirmDelete")}
          </button>
        ) : (
          <button type="button" class="icon-btn icon-btn-xs danger" aria-label={t("memory.delete")} title={t("memory.delete")} onClick={onDelete}>
            <TrashIcon size={13} />
          </button>
        )}
      </div>
    </div>
  );
}
