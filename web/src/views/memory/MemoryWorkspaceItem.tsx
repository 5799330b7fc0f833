import { useState } from "preact/hooks";
import { ChevronDownIcon, ChevronRightIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { formatRelativeTime } from "../../shared";
import { useTwoClickConfirm } from "../pages/useTwoClickConfirm";
import { EntryList } from "./EntryList";
import type { MemoryAct } from "./MemoryAddForm";
import type { MemoryWorkspaceSummary } from "./state";

export function MemoryWorkspaceItem(props: {
  workspace: MemoryWorkspaceSummary;
  current: boolean;
  query: string;
  act: MemoryAct;
  busy: boolean;
  onOpenProject: (root: string) => void;
}) {
  const { t, language } = useI18n();
  const { workspace } = props;
  const [expanded, setExpanded] = useState(props.current);
  const forget = useTwoClickConfirm();
  const armed = forget.armed === workspace.id;
  const overview = workspace.entries.find((entry) => entry.kind === "overview");
  const Chevron = expanded ? ChevronDownIcon : ChevronRightIcon;
  const onForget = () => {
    if (forget.confirm(workspace.id)) void props.act("delete_workspace", { root: workspace.root });
  };

  return (
    <div class={props.current ? "memory-workspace current" : "memory-workspace"} data-root={workspace.root}>
      <div class="memory-workspace-head">
        <button type="button" class="memory-workspace-toggle" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
          <Chevron size={12} />
          {workspace.name}
          {props.current && <span class="module-pill module-pill-ok">{t("memory.workspace.current")}</span>}
        </button>
        {!props.current && (
          <button type="button" class="btn btn-quiet" onClick={() => props.onOpenProject(workspace.root)}>
            {t("memory.workspace.open")}
          </button>
        )}
        <button type="button" class={armed ? "btn btn-danger armed" : "btn btn-quiet"} disabled={armed && props.busy} onClick={onForget}>
          {t(armed ? "memory.workspace.forgetConfirm" : "memory.workspace.forget")}
        </button>
      </div>
      <div class="memory-workspace-path">{workspace.root}</div>
      <div class="memory-workspace-overview">{overview ? overview.text : t("memory.workspace.noOverview")}</div>
      <div class="fine">
        {t("memory.stats.workspace", { sessions: workspace.sessions, turns: workspace.turns, notes: workspace.entries.length })}
        {workspace.lastUsedAt > 0 && ` · ${t("memory.workspace.lastUsed", { time: formatRelativeTime(workspace.lastUsedAt, Date.now(), language) })}`}
      </div>
      {expanded && (
        <EntryList
          entries={workspace.entries}
          query={props.query}
          scope="workspace"
          root={workspace.root}
          emptyKey="memory.workspace.noNotes"
          act={props.act}
          busy={props.busy}
        />
      )}
    </div>
  );
}
