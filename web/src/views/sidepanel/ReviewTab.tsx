// The review tab: every changed file as a diff card, with a file tree, a jump list and a view menu.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { FileBadge } from "../../appearance/FileBadge";
import * as I from "../../appearance/icons";
import { useI18n } from "../../i18n";
import { baseName, fileExtension } from "../../shared/paths";
import { DiffStats } from "../messages";
import { DiffView } from "./DiffView";
import { FileTree } from "./FileTree";
import { fileDirLabel, filterByPath, type ReviewFile } from "./review";
import { allCollapsed, revealFile, toggleAllCards, toggleCard, togglePopover, type ReviewState } from "./review_state";

export const COMMIT_PROMPT = "Review the current changes, create a concise git commit, and ask me before pushing.";

export type ReviewTabProps = {
  state: ReviewState;
  onState: (next: ReviewState) => void;
  files: readonly ReviewFile[];
  added: number;
  removed: number;
  projectName: string;
  selectedToolId: string | null;
  onSelectTool: (toolId: string) => void;
  onCommit: (prompt: string) => void;
};

// Long lines scroll inside their card unless word wrap is on.
const sideways = { overflowX: "auto" } as const;

/** A tool-bar button with the popover it opens below the tool bar, at its right end. */
function PopoverToggle(props: { open: boolean; label: string; onToggle: () => void; icon: ComponentChildren; children: ComponentChildren }) {
  return (
    <div>
      <button
        type="button"
        class={props.open ? "icon-btn active" : "icon-btn"}
        aria-label={props.label}
        title={props.label}
        aria-expanded={props.open}
        onClick={props.onToggle}
      >
        {props.icon}
      </button>
      {props.children}
    </div>
  );
}

export function ReviewTab(props: ReviewTabProps) {
  const { t } = useI18n();
  const { state, onState, files } = props;
  const listRef = useRef<HTMLDivElement>(null);
  const jumpRef = useRef<HTMLInputElement>(null);
  const latest = useRef(state);
  latest.current = state;

  useEffect(() => {
    if (state.popover === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onState({ ...latest.current, popover: null });
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [state.popover, onState]);

  useEffect(() => {
    if (state.popover === "jump") jumpRef.current?.focus();
  }, [state.popover]);

  const scrollToCard = (path: string) =>
    requestAnimationFrame(() => {
      const list = listRef.current;
      const card = list?.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`);
      if (!list || !card) return;
      const top = card.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
      list.scrollTo({ top, behavior: "smooth" });
    });

  const select = (file: ReviewFile) => {
    props.onSelectTool(file.toolId);
    onState(revealFile(state, file.path));
    scrollToCard(file.path);
  };

  // A file picked elsewhere (the conversation's change summary) opens the panel on it: show its card.
  useEffect(() => {
    const file = files.find((f) => f.toolId === props.selectedToolId);
    if (file === undefined) return;
    if (latest.current.collapsed.has(file.path)) onState({ ...latest.current, collapsed: revealFile(latest.current, file.path).collapsed });
    scrollToCard(file.path);
  }, [props.selectedToolId]);

  const treeFiles = filterByPath(files, state.treeFilter);
  const jumpFiles = filterByPath(files, state.jumpFilter);
  const viewOpen = state.popover === "view";
  const jumpOpen = state.popover === "jump";
  const everyCollapsed = allCollapsed(state, files);
  // The layouts close the menu; the two switches leave it open.
  const viewMenu: ["menuitemradio" | "menuitemcheckbox", string, ComponentChildren, boolean, ReviewState][] = [
    ["menuitemradio", "review.stacked", <I.StackedIcon size={14} />, state.layout === "stacked", { ...state, layout: "stacked", popover: null }],
    ["menuitemradio", "review.split", <I.SplitIcon size={14} />, state.layout === "split", { ...state, layout: "split", popover: null }],
    ["menuitemcheckbox", "review.whitespace", <I.WhitespaceIcon size={14} />, state.whitespace, { ...state, whitespace: !state.whitespace }],
    ["menuitemcheckbox", "review.wordWrap", <I.WordWrapIcon size={14} />, state.wrap, { ...state, wrap: !state.wrap }],
  ];

  return (
    <>
      <div class="review-toolbar">
        <div class="review-toolbar-left">
          <button type="button" class="review-scope-btn" onClick={() => onState({ ...state, scope: state.scope === "all" ? "turn" : "all" })}>
            <span class="truncate">{t(state.scope === "all" ? "review.allChanges" : "review.lastTurn")}</span>
            <I.ChevronDownIcon size={12} />
          </button>
          <DiffStats added={props.added} removed={props.removed} />
        </div>
        <div class="review-toolbar-right">
          <PopoverToggle open={viewOpen} label={t("review.view")} onToggle={() => onState(togglePopover(state, "view"))} icon={state.layout === "split" ? <I.SplitIcon /> : <I.StackedIcon />}>
            {viewOpen && (
              <div class="review-view-popover" role="menu" aria-label={t("review.view")} style={{ right: 0 }}>
                <div class="review-popover-title">{t("review.view")}</div>
                {viewMenu.map(([role, key, icon, on, next]) => (
                  <button type="button" key={key} role={role} aria-checked={on} class="review-popover-item" onClick={() => onState(next)}>
                    {icon}
                    {t(key)}
                    {on && <span class="review-popover-check"><I.CheckIcon size={14} /></span>}
                  </button>
                ))}
              </div>
            )}
          </PopoverToggle>
          <PopoverToggle open={jumpOpen} label={t("review.jumpToFile")} onToggle={() => onState(togglePopover(state, "jump"))} icon={<I.FileSearchIcon />}>
            {jumpOpen && (
              <div class="review-jump-popover" role="dialog" aria-label={t("review.jumpToFile")} style={{ right: 0 }}>
                <input
                  class="field review-jump-search"
                  ref={jumpRef}
                  value={state.jumpFilter}
                  aria-label={t("review.jumpToFile")}
                  onInput={(e) => onState({ ...state, jumpFilter: e.currentTarget.value })}
                />
                <div class="review-jump-list">
                  {jumpFiles.length === 0 ? (
                    <div class="inspector-empty">{t("search.empty")}</div>
                  ) : (
                    jumpFiles.map((file) => (
                      <button
                        type="button"
                        key={file.path}
                        class={file.toolId === props.selectedToolId ? "review-jump-row active" : "review-jump-row"}
                        aria-current={file.toolId === props.selectedToolId ? "true" : undefined}
                        onClick={() => select(file)}
                      >
                        <FileBadge extension={fileExtension(file.path)} size={20} />
                        <span class="review-jump-name">{baseName(file.path)}</span>
                        <span class="review-jump-dir">{fileDirLabel(file.path, props.projectName)}</span>
                        <DiffStats added={file.added} removed={file.removed} />
                      </button>
                    ))
                  )}
                </div>
              </div>
            )}
          </PopoverToggle>
          <button
            type="button"
            class="icon-btn"
            aria-label={t(everyCollapsed ? "review.expandAll" : "review.collapseAll")}
            title={t(everyCollapsed ? "review.expandAll" : "review.collapseAll")}
            onClick={() => onState(toggleAllCards(state, files))}
          >
            {everyCollapsed ? <I.ExpandIcon /> : <I.CollapseIcon />}
          </button>
          <button
            type="button"
            class={state.treeShown ? "icon-btn active" : "icon-btn"}
            aria-label={t(state.treeShown ? "review.hideFileTree" : "review.showFileTree")}
            title={t(state.treeShown ? "review.hideFileTree" : "review.showFileTree")}
            onClick={() => onState({ ...state, treeShown: !state.treeShown })}
          >
            <I.FileTreeIcon />
          </button>
          <button type="button" class="btn btn-primary review-commit-btn" title={t("review.commitOrPush")} disabled={files.length === 0} onClick={() => props.onCommit(COMMIT_PROMPT)}>
            <I.CommitIcon />
            <span class="truncate">{t("review.commitOrPush")}</span>
          </button>
        </div>
      </div>
      <div class={state.treeShown ? "review-workspace with-tree" : "review-workspace"}>
        {state.treeShown && (
          <div class="review-tree-pane">
            <input
              class="field review-tree-filter"
              placeholder={t("review.filterPlaceholder")}
              aria-label={t("review.filterPlaceholder")}
              value={state.treeFilter}
              onInput={(e) => onState({ ...state, treeFilter: e.currentTarget.value })}
            />
            <div class="review-tree-header">
              {t("review.changes")}
              <span class="review-tree-count">{treeFiles.length}</span>
            </div>
            <FileTree files={treeFiles} selectedToolId={props.selectedToolId} onSelect={select} />
          </div>
        )}
        <div class="review-diff-scroll" ref={listRef}>
          {files.length === 0 ? (
            <div class="inspector-empty">{t("inspector.noChanges")}</div>
          ) : (
            <div class="review-file-list">
              {files.map((file) => {
                const open = !state.collapsed.has(file.path);
                const toggle = () => onState(toggleCard(state, file.path));
                return (
                  <div class={file.toolId === props.selectedToolId ? "review-file-card active" : "review-file-card"} key={file.path} data-path={file.path}>
                    <div
                      class="review-file-head"
                      role="button"
                      tabIndex={0}
                      aria-expanded={open}
                      onClick={toggle}
                      onKeyDown={(e) => {
                        if (e.key === "Enter" || e.key === " ") {
                          e.preventDefault();
                          toggle();
                        }
                      }}
                    >
                      {open ? <I.ChevronDownIcon size={12} /> : <I.ChevronRightIcon size={12} />}
                      <FileBadge extension={fileExtension(file.path)} size={17} />
                      <span class="review-file-path" title={file.path}>{file.path}</span>
                      <DiffStats added={file.added} removed={file.removed} />
                    </div>
                    {open && (
                      <div style={sideways}>
                        <DiffView rows={file.rows} layout={state.layout} whitespace={state.whitespace} wrap={state.wrap} />
                      </div>
                    )}
                  </div>
                );
              })}
            </div>
          )}
        </div>
      </div>
    </>
  );
}
