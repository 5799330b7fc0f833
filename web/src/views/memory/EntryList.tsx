import { useI18n } from "../../i18n";
import type { MemoryAct } from "./MemoryAddForm";
import { MemoryEntryItem } from "./MemoryEntryItem";
import { visibleEntries, type MemoryEntry } from "./state";

/** One list of notes, sorted and filtered, or the text for why none shows. */
export function EntryList(props: {
  entries: readonly MemoryEntry[];
  query: string;
  scope: "workspace" | "global";
  root: string;
  emptyKey: string;
  act: MemoryAct;
  /** Another memory request is under way. */
  busy: boolean;
}) {
  const { t } = useI18n();
  const shown = visibleEntries(props.entries, props.query);
  if (shown.length === 0) {
    const searching = props.query.trim() !== "" && props.entries.length > 0;
    return <div class="module-empty-card">{t(searching ? "memory.noResults" : props.emptyKey)}</div>;
  }
  return (
    <div class="memory-list">
      {shown.map((entry) => (
        <MemoryEntryItem key={entry.id} entry={entry} scope={props.scope} root={props.root} act={props.act} busy={props.busy} />
      ))}
    </div>
  );
}
