// The memory the agent keeps about this workspace, about the user, and the
// list of every workspace it knows. All changes go through `onAction`.
import { useState } from "preact/hooks";
import { CloseIcon, MemoryIcon, SettingsIcon, WarningIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { baseName } from "../../shared";
import { ModuleHead } from "../pages/ModuleHead";
import { useOneAtATime } from "../pages/useOneAtATime";
import { EntryList } from "./EntryList";
import { MemoryAddForm, type MemoryAct } from "./MemoryAddForm";
import { MemoryWorkspaceItem } from "./MemoryWorkspaceItem";
import { memoryRoot, type MemoryAction, type MemoryState } from "./state";

export type MemoryPageProps = {
  memory: MemoryState | null;
  failed: boolean;
  project: string | null;
  migrated: number;
  onAction: MemoryAction;
  onOpenSettings: () => void;
  onOpenProject: (root: string) => void;
};

type Tab = "workspace" | "global" | "workspaces";

export function MemoryPage(props: MemoryPageProps) {
  const { t } = useI18n();
  const [tab, setTab] = useState<Tab>(props.project !== null ? "workspace" : "global");
  const [query, setQuery] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [noticeShown, setNoticeShown] = useState(true);
  const { memory } = props;

  const once = useOneAtATime();
  const act: MemoryAct = (verb, payload) =>
    once.run(async () => {
      const result = await props.onAction(verb, payload);
      setError(result.ok ? null : result.error);
      return result.ok;
    }, false);
  const busy = once.busy;
  const manage = (
    <button type="button" class="btn btn-quiet" onClick={props.onOpenSettings}>
      {t("memory.status.manage")}
    </button>
  );
  const warning = (key: string) => (
    <div class="note note-warning" key={key}>
      <span class="note-icon">
        <WarningIcon />
      </span>
      <span>{t(key)}</span>
      {manage}
    </div>
  );
  const statusKeys = (state: MemoryState): string[] => {
    if (!state.settings.enabled) return ["memory.status.off"];
    const keys = state.settings.learn ? [] : ["memory.status.learnOff"];
    if (tab === "global" && !state.settings.global) keys.push("memory.status.globalOff");
    if (tab === "workspace" && !state.settings.workspace) keys.push("memory.status.workspaceOff");
    return keys;
  };

  const body = (state: MemoryState) => {
    const root = memoryRoot(state, props.project);
    const current = state.workspace;
    const tabs: [Tab, string, number][] = [
      ["workspace", "memory.tab.workspace", current?.entries.length ?? 0],
      ["global", "memory.tab.global", state.global.entries.length],
      ["workspaces", "memory.tab.workspaces", state.workspaces.length],
    ];
    return (
      <>
        {statusKeys(state).map(warning)}
        <div class="memory-toolbar">
          <div class="memory-tabs" role="tablist">
            {tabs.map(([id, key, n]) => (
              <button type="button" role="tab" aria-selected={tab === id} class={tab === id ? "memory-tab active" : "memory-tab"} key={id} onClick={() => setTab(id)}>
                {t(key)}
                <span class="memory-tab-count">{n}</span>
              </button>
            ))}
          </div>
          <input class="field memory-search" value={query} placeholder={t("memory.search")} aria-label={t("memory.search")} onInput={(e) => setQuery(e.currentTarget.value)} />
        </div>
        {error !== null && <div class="note note-error">{t(`memory.error.${error}`)}</div>}
        {tab === "workspace" &&
          (props.project !== null && current !== null ? (
            <>
              <div class="memory-count">
                {baseName(current.root)} · {t("memory.stats.workspace", { sessions: current.sessions, turns: current.turns, notes: current.entries.length })}
              </div>
              <MemoryAddForm scope="workspace" root={root} act={act} busy={busy} />
              <EntryList entries={current.entries} query={query} scope="workspace" root={root} emptyKey="memory.empty.workspace" act={act} busy={busy} />
            </>
          ) : (
            <div class="module-empty-card">{t("memory.noProject")}</div>
          ))}
        {tab === "global" && (
          <>
            <div class="memory-count">
              {t("memory.stats.global", { sessions: state.global.sessions, turns: state.global.turns, workspaces: state.workspaces.length })}
            </div>
            <MemoryAddForm scope="global" root={root} act={act} busy={busy} />
            <EntryList entries={state.global.entries} query={query} scope="global" root={root} emptyKey="memory.empty.global" act={act} busy={busy} />
          </>
        )}
        {tab === "workspaces" &&
          (state.workspaces.length === 0 ? (
            <div class="module-empty-card">{t("memory.empty.workspace")}</div>
          ) : (
            <div class="memory-workspaces">
              {state.workspaces.map((w) => (
                <MemoryWorkspaceItem
                  key={w.id}
                  workspace={w}
                  current={current !== null && w.root === current.root}
                  query={query}
                  act={act}
                  busy={busy}
                  onOpenProject={props.onOpenProject}
                />
              ))}
            </div>
          ))}
      </>
    );
  };

  return (
    <div class="module-page">
      <div class="memory-page">
        <ModuleHead icon={MemoryIcon} label={t("sidebar.memory")} description={t("modules.memoryDesc")}>
          <button type="button" class="btn" onClick={props.onOpenSettings}>
            <SettingsIcon />
            {t("memory.status.manage")}
          </button>
        </ModuleHead>
        {props.migrated > 0 && noticeShown && (
          <div class="note note-info">
            <span>{t("memory.migrated", { count: props.migrated })}</span>
            <button type="button" class="icon-btn icon-btn-xs" aria-label={t("signin.cancel")} onClick={() => setNoticeShown(false)}>
              <CloseIcon size={12} />
            </button>
          </div>
        )}
        {memory !== null ? (
          body(memory)
        ) : (
          <div class={props.failed ? "note note-error" : "module-empty-card"}>{t(props.failed ? "memory.error.unavailable" : "memory.loading")}</div>
        )}
      </div>
    </div>
  );
}
