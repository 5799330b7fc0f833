import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  AutomationsIcon,
  DiscussionIcon,
  CloseIcon,
  FolderIcon,
  MemoryIcon,
  SearchIcon,
  SitesIcon,
  type Automation,
  type Site,
} from "../../appearance";
import { useI18n } from "../../i18n";
import { baseName } from "../../shared";
import type { SessionSummary } from "../../shell/bridge";
import type { MemoryState } from "../memory/state";
import { hasResults, searchAll } from "./search";
import { useEscape } from "./useEscape";

export type SearchModalProps = {
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  memory: MemoryState | null;
  automations: readonly Automation[];
  sites: readonly Site[];
  onPickFolder: (folder: string) => void;
  onPickSession: (session: SessionSummary) => void;
  onOpenMemory: () => void;
  onRunAutomation: (automation: Automation) => void;
  onOpenSite: (url: string) => void;
  onClose: () => void;
};

export function SearchModal(props: SearchModalProps) {
  const { t } = useI18n();
  const [query, setQuery] = useState("");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  useEscape(props.onClose);

  const results = useMemo(
    () => searchAll(query, props),
    [query, props.recent, props.sessions, props.memory, props.automations, props.sites],
  );
  const pick = (action: () => void) => () => {
    action();
    props.onClose();
  };
  const group = (title: string, rows: preact.JSX.Element[]) =>
    rows.length > 0 && (
      <div key={title}>
        <div class="search-group-title">{title}</div>
        {rows}
      </div>
    );
  const row = (key: string, icon: preact.JSX.Element, label: string, sub: string | null, onClick: () => void) => (
    <button type="button" class="search-result-row" key={key} onClick={pick(onClick)}>
      {icon}
      <span class="truncate">{label}</span>
      {sub !== null && <span class="search-result-sub">{sub}</span>}
    </button>
  );

  return (
    <div class="overlay" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class="modal search-modal" role="dialog" aria-modal="true" aria-label={t("search.title")}>
        <div class="search-modal-input-row">
          <SearchIcon />
          <input
            ref={field}
            class="search-modal-input"
            value={query}
            placeholder={t("sidebar.searchPlaceholder")}
            onInput={(e) => setQuery(e.currentTarget.value)}
          />
          <button type="button" class="icon-btn" aria-label={t("settings.close")} onClick={props.onClose}>
            <CloseIcon />
          </button>
        </div>
        <div class="search-modal-results">
          {!hasResults(results) && <div class="search-modal-empty">{t("search.empty")}</div>}
          {group(
            t("sidebar.recentConversations"),
            results.sessions.map((s) => row(s.path, <DiscussionIcon />, s.title || t("sessions.untitled"), null, () => props.onPickSession(s))),
          )}
          {group(
            t("sidebar.folders"),
            results.folders.map((f) => row(f, <FolderIcon />, baseName(f), f, () => props.onPickFolder(f))),
          )}
          {group(
            t("sidebar.memory"),
            results.memory.map((e, i) => row(`memory-${i}`, <MemoryIcon />, e.text, t(`memory.kind.${e.kind}`), props.onOpenMemory)),
          )}
          {group(
            t("sidebar.automations"),
            results.automations.map((a) => row(a.id, <AutomationsIcon />, a.name, null, () => props.onRunAutomation(a))),
          )}
          {group(
            t("sidebar.sites"),
            results.sites.map((s) => row(s.id, <SitesIcon />, s.name, s.url, () => props.onOpenSite(s.url))),
          )}
        </div>
      </div>
    </div>
  );
}
