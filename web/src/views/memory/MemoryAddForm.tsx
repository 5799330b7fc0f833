import { useState } from "preact/hooks";
import { useI18n } from "../../i18n";
import { ADDABLE_KINDS, MEMORY_TEXT_LIMIT, type MemoryKind } from "./state";

/** Runs one memory verb and answers whether it succeeded. */
export type MemoryAct = (verb: string, payload: Record<string, unknown>) => Promise<boolean>;

export function MemoryAddForm(props: { scope: "workspace" | "global"; root: string; act: MemoryAct; busy: boolean }) {
  const { t } = useI18n();
  const [text, setText] = useState("");
  const [kind, setKind] = useState<MemoryKind>("note");
  const add = async (event: Event) => {
    event.preventDefault();
    if (text.trim() === "" || props.busy) return;
    if (await props.act("add", { scope: props.scope, root: props.root, text, kind })) setText("");
  };
  return (
    <form class="memory-add" onSubmit={add}>
      <textarea
        class="field"
        rows={2}
        maxLength={MEMORY_TEXT_LIMIT}
        value={text}
        placeholder={t("memory.add.placeholder")}
        onInput={(e) => setText(e.currentTarget.value)}
      />
      <div class="row">
        <select
          class="field memory-kind-select"
          aria-label={t("memory.kind.note")}
          value={kind}
          onChange={(e) => setKind((ADDABLE_KINDS.find((k) => k === e.currentTarget.value) ?? "note") as MemoryKind)}
        >
          {ADDABLE_KINDS.map((k) => (
            <option value={k} key={k}>
              {t(`memory.kind.${k}`)}
            </option>
          ))}
        </select>
        <span class="fine">{t("memory.chars", { count: text.length, max: MEMORY_TEXT_LIMIT })}</span>
        <button type="submit" class="btn btn-primary" disabled={text.trim() === "" || props.busy}>
          {t("memory.add")}
        </button>
      </div>
    </form>
  );
}
