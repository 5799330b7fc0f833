import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { QueuedMessage, ImageBlock } from "../../chat/types";
import { stripCoworkPrefix } from "../../chat/content";
import type { GitInfo, SessionSummary } from "../../shell/bridge";
import { clipboardImage as nativeClipboardImage } from "../../shell/bridge";
import {
  ArrowDownIcon, ArrowUpIcon, BranchIcon, ChevronDownIcon, CloseIcon, MonitorIcon, PlusIcon, QueueArrowIcon, SteerIcon, StopIcon, TrashIcon, DocumentIcon,
} from "../../appearance/icons";
import { readSlashRecent, rememberSlashEntry } from "../../appearance/lists";
import { STORAGE_KEYS, writeStored } from "../../appearance/storage";
import { useI18n } from "../../i18n/I18nProvider";
import { ContextMenu } from "../../shared/ContextMenu";
import { ImageLightbox } from "../../shared/ImageLightbox";
import { copyImageToClipboard } from "../../shared/image";
import { modelDisplayName, modelKey, type ModelInfo } from "../../shared/models";
import { baseName } from "../../shared/paths";
import { useKeepInWindow } from "../../shared/placement";
import type { ChangeSummary } from "../messages/changes";
import { DiffStats } from "../messages/ChangeSummaryCard";
import { AttachmentRow } from "./AttachmentRow";
import {
  buildAttachment, composeMessage, dataUrlToFile, FILE_PICKER_TYPES, restoredAttachments, workspaceAttachment,
  type Attachment, type ExternalDraft, type ImageTools,
} from "./attachments";
import type { ContextStats } from "../../runtime/types";
import { contextPercent } from "./context_usage";
import { PlusMenu } from "./PlusMenu";
import { ContextPopover, ModelPopover, PERMISSION_CHOICES, PermissionIcon, PermissionPopover } from "./Popovers";
import { buildSlashEntries, SLASH_TABS, slashQuery, slashRows, type AgentCommand, type SlashEntry, type SlashTab } from "./slash";

export type Popover = "changes" | "plus" | "perm" | "model" | "context";

export interface ComposerProps {
  project: string | null;
  git: GitInfo | null;
  projectFiles: readonly string[];
  sessions: readonly SessionSummary[];
  commands: readonly AgentCommand[];
  workspaceMode: string;
  planOn: boolean;
  hasMessages: boolean;
  atBottom: boolean;
  changes: ChangeSummary;
  contextStats: ContextStats | null;
  models: readonly ModelInfo[];
  model: ModelInfo | null;
  thinkingLevel: string;
  thinkingLevels: readonly string[];
  mode: string;
  backgroundStatus?: string;
  running: boolean;
  compacting: boolean;
  queued: readonly QueuedMessage[];
  disabled: boolean;
  sendKey?: "enter" | "ctrl-enter";
  externalDraft: ExternalDraft | null;
  /** Told once a draft is in the box, so that the shell does not hand it over again. */
  onDraftApplied?: (id: ExternalDraft["id"]) => void;
  /** Resolving to false (or rejecting) means the agent did not take the message: it comes back. */
  onSend: (message: string, images?: ImageBlock[]) => void | Promise<boolean | void>;
  onStop: () => void;
  onModel: (model: ModelInfo) => void;
  onThinkingLevel: (level: string) => void;
  onMode: (mode: string) => void;
  onTogglePlan: () => void;
  onCompact: () => void;
  onOpenSection: (section: string) => void;
  onOpenSession: (summary: SessionSummary) => void;
  onOpenChanges: (toolId?: string) => void;
  onScrollBottom: () => void;
  onChangeFolder: () => void;
  onSettings: () => void;
  onSteerQueued: (index: number) => void;
  onEditQueued: (index: number) => void;
  onCancelQueued: (index: number) => void;
  /** Page abilities, replaceable in tests. */
  readClipboardImage?: () => Promise<string | null>;
  copyImage?: (src: string) => Promise<void>;
  imageTools?: ImageTools;
}

const MAX_BOX_PX = 200;
const TAB_KEYS: Record<SlashTab, string> = {
  recent: "slash.tab.recent",
  modes: "slash.tab.modes",
  skills: "slash.tab.skills",
  commands: "slash.tab.commands",
};

/** Only drags that carry files are the composer's; dragged text goes into the box as usual. */
const carriesFiles = (data: DataTransfer | null | undefined) => data != null && [...(data.types ?? [])].includes("Files");

type Unsent = { text: string; attachments: Attachment[] };

function clipboardFiles(data: DataTransfer | null): File[] {
  if (data === null) return [];
  const fromItems = [...(data.items ?? [])].flatMap((item) => (item.kind === "file" ? (item.getAsFile() ?? []) : []));
  return fromItems.length > 0 ? fromItems : [...(data.files ?? [])];
}

function SlashPopover(props: {
  query: string;
  tab: SlashTab;
  rows: readonly SlashEntry[];
  selected: number;
  onTab: (tab: SlashTab) => void;
  onHover: (index: number) => void;
  onChoose: (entry: SlashEntry) => void;
}) {
  const { t } = useI18n();
  return (
    <div class="slash-popover">
      {props.query === "" && (
        <div class="slash-tabs" role="tablist">
          {SLASH_TABS.map((tab) => {
            const on = tab === props.tab;
            return (
              <button type="button" key={tab} role="tab" aria-selected={on} class={on ? "slash-tab active" : "slash-tab"} onMouseDown={(e) => e.preventDefault()} onClick={() => props.onTab(tab)}>
                {t(TAB_KEYS[tab])}
              </button>
            );
          })}
        </div>
      )}
      <div class="slash-list" role="listbox" aria-label={t("slash.tab.commands")}>
        {props.rows.length === 0 && <div class="slash-empty">{t("slash.empty")}</div>}
        {props.rows.map((entry, i) => {
          const on = i === props.selected;
          return (
            <div
              key={entry.id}
              role="option"
              aria-selected={on}
              class={on ? "slash-item active" : "slash-item"}
              onMouseEnter={() => props.onHover(i)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => props.onChoose(entry)}
            >
              <span class="slash-item-label">{entry.label}</span>
              <span class="slash-item-desc">{entry.description}</span>
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function Composer(props: ComposerProps) {
  const { t } = useI18n();
  const { disabled } = props;
  const [text, setText] = useState("");
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [popover, setPopover] = useState<Popover | null>(null);
  const [drag, setDrag] = useState(0);
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [viewing, setViewing] = useState<number | null>(null);
  const [slashTab, setSlashTab] = useState<SlashTab>("commands");
  const [dismissed, setDismissed] = useState(false);
  const [selected, setSelected] = useState(0);
  const [recent, setRecent] = useState<string[]>(() => readSlashRecent());
  const [unsent, setUnsent] = useState<Unsent | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const form = useRef<HTMLFormElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const lastDraft = useRef<ExternalDraft["id"] | null>(null);
  // What is in the box now, for answers that arrive after the send.
  const current = useRef<Unsent>({ text, attachments });
  current.current = { text, attachments };
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const entries = useMemo(() => buildSlashEntries(props.commands, props.planOn, t), [props.commands, props.planOn, t]);
  const query = slashQuery(text);
  const slashShown = query !== null && !dismissed && !disabled;
  const rows = slashShown ? slashRows(entries, query, slashTab, recent) : [];
  const shownPopover = slashShown && popover !== "changes" ? null : popover;
  const changesBox = useRef<HTMLDivElement>(null);
  useKeepInWindow(changesBox, shownPopover);

  useEffect(() => setSelected(0), [query]);
  useEffect(() => {
    if (query === null) setDismissed(false);
  }, [query === null]);

  // The box grows with its content up to its limit.
  useLayoutEffect(() => {
    const el = box.current;
    if (el === null) return;
    el.style.height = "auto";
    if (el.scrollHeight > 0) el.style.height = `${Math.min(el.scrollHeight, MAX_BOX_PX)}px`;
  }, [text]);

  // A new external draft is appended once.
  useEffect(() => {
    const draft = props.externalDraft;
    if (draft === null || draft.id === lastDraft.current) return;
    lastDraft.current = draft.id;
    setText((current) => (current === "" ? draft.text : `${current}\n${draft.text}`));
    if (draft.images && draft.images.length > 0) setAttachments((list) => [...list, ...restoredAttachments(draft.id, draft.images ?? [])]);
    box.current?.focus();
    props.onDraftApplied?.(draft.id);
  }, [props.externalDraft]);

  // Popovers close on a press outside the composer or on Escape.
  useEffect(() => {
    if (popover === null) return;
    const onDown = (e: MouseEvent) => {
      if (!form.current?.parentElement?.contains(e.target as Node)) setPopover(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setPopover(null);
    };
    window.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
    };
  }, [popover]);

  const toggle = (which: Popover) => setPopover((open) => (open === which ? null : which));

  const addFiles = async (files: readonly File[]) => {
    setError(null);
    const built: Attachment[] = [];
    for (const file of files) {
      try {
        const result = await buildAttachment(file, props.imageTools);
        if ("tooLarge" in result) setError(t("chat.fileTooLarge", { name: file.name }));
        else if ("notDrawable" in result) setError(t("chat.imageNotDrawable", { name: file.name }));
        else built.push(result.attachment);
      } catch {
        // an unreadable file is skipped
      }
    }
    if (built.length > 0) {
      setAttachments((list) => [...list, ...built]);
      setPopover(null);
      box.current?.focus();
    }
  };

  const attachPath = (path: string) => {
    setAttachments((list) => (list.some((a) => a.kind === "workspace" && a.path === path) ? list : [...list, workspaceAttachment(path)]));
    setPopover(null);
    box.current?.focus();
  };

  const canSend = !disabled && (text.trim() !== "" || attachments.length > 0);
  // A message the agent did not take goes back into an empty box; over new text it waits for the user.
  const giveBack = (message: Unsent) => {
    if (!mounted.current) return;
    const now = current.current;
    if (now.text.trim() === "" && now.attachments.length === 0) {
      setText(message.text);
      setAttachments(message.attachments);
      box.current?.focus();
    } else setUnsent(message);
  };
  const putBack = () => {
    if (unsent === null) return;
    setText((now) => (now === "" ? unsent.text : unsent.text === "" ? now : `${now}\n${unsent.text}`));
    setAttachments((list) => [...list, ...unsent.attachments.filter((a) => !list.some((b) => b.id === a.id))]);
    setUnsent(null);
    box.current?.focus();
  };
  const send = () => {
    if (!canSend) return;
    const { message, images } = composeMessage(text, attachments);
    const snapshot: Unsent = { text, attachments };
    const outcome = images.length > 0 ? props.onSend(message, images) : props.onSend(message);
    if (outcome instanceof Promise) {
      outcome.then(
        (taken) => {
          if (taken === false) giveBack(snapshot);
        },
        () => giveBack(snapshot),
      );
    }
    setText("");
    setAttachments([]);
    setError(null);
    setMenu(null);
    setViewing(null);
    setPopover(null);
  };

  const choose = (entry: SlashEntry) => {
    const next = rememberSlashEntry(recent, entry.id);
    setRecent(next);
    writeStored(STORAGE_KEYS.slashRecent, next);
    setText("");
    setDismissed(false);
    props.onSend(entry.insert);
    box.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Tab" && e.shiftKey && !disabled) {
      e.preventDefault();
      props.onTogglePlan();
      return;
    }
    // Every key belongs to the input method while it composes.
    const composing = e.isComposing || e.keyCode === 229;
    if (composing) return;
    if (slashShown && rows.length > 0) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setSelected((s) => (s + step + rows.length) % rows.length);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setDismissed(true);
        return;
      }
      if ((e.key === "Enter" || e.key === "Tab") && !e.shiftKey) {
        e.preventDefault();
        const entry = rows[selected] ?? rows[0];
        if (entry) choose(entry);
        return;
      }
    }
    if (e.key !== "Enter") return;
    const sends = props.sendKey === "ctrl-enter" ? e.ctrlKey || e.metaKey : !e.shiftKey;
    if (sends) {
      e.preventDefault();
      send();
    }
  };

  const onPaste = (e: ClipboardEvent) => {
    if (disabled) return;
    const files = clipboardFiles(e.clipboardData);
    if (files.length > 0) {
      e.preventDefault();
      void addFiles(files);
      return;
    }
    if ((e.clipboardData?.getData("text/plain") ?? "") !== "") return;
    e.preventDefault();
    const read = props.readClipboardImage ?? nativeClipboardImage;
    read().then(
      (address) => {
        if (typeof address === "string" && address !== "") void addFiles([dataUrlToFile(address)]);
      },
      () => {},
    );
  };

  const images = attachments.filter((a) => a.kind === "image");
  const copyImage = props.copyImage ?? copyImageToClipboard;
  const percent = contextPercent(props.contextStats);
  const skillCount = props.commands.filter((c) => c.source === "skill").length;
  const { changes } = props;
  const hasChanges = changes.files.length > 0;
  const permission = PERMISSION_CHOICES.find((c) => c.mode === props.mode) ?? PERMISSION_CHOICES[0];
  const modelName = props.model ? modelDisplayName(props.model) : "—";
  const showLevel = props.thinkingLevel !== "" && props.thinkingLevel !== "off";
  const cowork = props.workspaceMode === "cowork";
  const menuTarget = menu === null ? undefined : attachments.find((a) => a.id === menu.id);

  return (
    <div class="composer-wrap">
      {(hasChanges || !props.atBottom) && (
        <div class="composer-floating-bar">
          {hasChanges && (
            <div class="changes-pill-wrap">
              <button type="button" class="changes-pill" aria-expanded={shownPopover === "changes"} onClick={() => toggle("changes")}>
                {props.running && <span class="step-spinner" aria-hidden="true" />}
                {t("timeline.filesChanged", { count: changes.files.length })}
                <DiffStats added={changes.added} removed={changes.removed} />
              </button>
              {shownPopover === "changes" && (
                <div ref={changesBox} class="changes-popover">
                  <div class="changes-popover-list">
                    {changes.files.map((file) => (
                      <button
                        type="button"
                        key={file.path}
                        class="changes-popover-row"
                        title={file.path}
                        onClick={() => {
                          setPopover(null);
                          props.onOpenChanges(file.toolId);
                        }}
                      >
                        <DocumentIcon size={13} />
                        <span class="changes-popover-path">{file.path}</span>
                        <DiffStats added={file.added} removed={file.removed} />
                      </button>
                    ))}
                  </div>
                </div>
              )}
            </div>
          )}
          {!props.atBottom && (
            <button type="button" class="scroll-bottom-btn" aria-label={t("timeline.scrollBottom")} title={t("timeline.scrollBottom")} onClick={props.onScrollBottom}>
              <ArrowDownIcon size={14} />
            </button>
          )}
        </div>
      )}
      <form
        ref={form}
        class="composer"
        onSubmit={(e) => {
          e.preventDefault();
          send();
        }}
        onDragEnter={(e) => {
          if (!carriesFiles(e.dataTransfer)) return;
          e.preventDefault();
          setDrag((n) => n + 1);
        }}
        onDragOver={(e) => {
          if (carriesFiles(e.dataTransfer)) e.preventDefault();
        }}
        onDragLeave={(e) => {
          if (carriesFiles(e.dataTransfer)) setDrag((n) => Math.max(0, n - 1));
        }}
        onDrop={(e) => {
          setDrag(0);
          if (!carriesFiles(e.dataTransfer)) return;
          e.preventDefault();
          const files = [...(e.dataTransfer?.files ?? [])];
          if (files.length > 0) void addFiles(files);
        }}
      >
        {drag > 0 && <div class="composer-drop-overlay">{t("chat.dropHint")}</div>}
        {props.queued.length > 0 && (
          <div class="composer-queue" role="region" aria-label={t("chat.queued", { count: props.queued.length })}>
            {props.queued.map((q, i) => (
              <div class="composer-queue-row queued" key={`${i}-${q.text}`}>
                <span class="composer-queue-arrow"><QueueArrowIcon size={13} /></span>
                <span class="composer-queue-text">{stripCoworkPrefix(q.text)}</span>
                <div class="composer-queue-actions">
                  <button type="button" class="icon-btn icon-btn-xs composer-queue-steer" title={t("chat.steerTitle")} aria-label={t("chat.steer")} onClick={() => props.onSteerQueued(i)}>
                    <SteerIcon size={13} />
                  </button>
                  <button type="button" class="icon-btn icon-btn-xs" title={t("chat.editQueued")} aria-label={t("chat.editQueued")} onClick={() => props.onEditQueued(i)}>
                    <ArrowUpIcon size={13} />
                  </button>
                  <button type="button" class="icon-btn icon-btn-xs composer-queue-del" title={t("chat.cancelQueued")} aria-label={t("chat.cancelQueued")} onClick={() => props.onCancelQueued(i)}>
                    <TrashIcon size={13} />
                  </button>
                </div>
              </div>
            ))}
          </div>
        )}
        {attachments.length > 0 && (
          <AttachmentRow
            attachments={attachments}
            onRemove={(id) => setAttachments((list) => list.filter((a) => a.id !== id))}
            onView={setViewing}
            onMenu={(id, x, y) => setMenu({ id, x, y })}
          />
        )}
        {error !== null && <div class="attach-error" role="alert">{error}</div>}
        {unsent !== null && (
          <div class="attach-error composer-unsent" role="alert">
            <span>{t("chat.notSent")}</span>
            <button type="button" class="btn" onClick={putBack}>
              {t("chat.restoreMessage")}
            </button>
          </div>
        )}
        {slashShown && (
          <SlashPopover
            query={query}
            tab={slashTab}
            rows={rows}
            selected={selected}
            onTab={(tab) => {
              setSlashTab(tab);
              setSelected(0);
            }}
            onHover={setSelected}
            onChoose={choose}
          />
        )}
        <textarea
          ref={box}
          rows={2}
          value={text}
          disabled={disabled}
          style={{ maxHeight: `${MAX_BOX_PX}px` }}
          placeholder={
            props.hasMessages
              ? t("chat.continuePlaceholder")
              : t(props.sendKey === "ctrl-enter" ? "chat.placeholderCtrlEnter" : "chat.placeholder")
          }
          onInput={(e) => setText(e.currentTarget.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <div class="composer-bar">
          <div class="composer-left">
            <div class="composer-select-wrap">
              <button
                type="button"
                class="icon-btn composer-plus-btn"
                disabled={disabled}
                aria-label={t("plus.workspaceFiles")}
                aria-expanded={shownPopover === "plus"}
                onClick={() => toggle("plus")}
              >
                {shownPopover === "plus" ? <CloseIcon /> : <PlusIcon />}
              </button>
              {shownPopover === "plus" && (
                <PlusMenu
                  planOn={props.planOn}
                  projectFiles={props.projectFiles}
                  sessions={props.sessions}
                  commands={props.commands}
                  slashEntries={entries}
                  onTogglePlan={() => {
                    props.onTogglePlan();
                    setPopover(null);
                  }}
                  onOpenSection={(section) => {
                    setPopover(null);
                    props.onOpenSection(section);
                  }}
                  onOpenSession={(summary) => {
                    setPopover(null);
                    props.onOpenSession(summary);
                  }}
                  onAttachPath={attachPath}
                  onPickSkill={(name) => {
                    setText((now) => `/${name} ${now.trimStart()}`);
                    setPopover(null);
                    box.current?.focus();
                  }}
                />
              )}
            </div>
            <button type="button" class="icon-btn" disabled={disabled} aria-label={t("chat.uploadFiles")} title={t("chat.uploadFiles")} onClick={() => picker.current?.click()}>
              <DocumentIcon />
            </button>
            <input
              ref={picker}
              type="file"
              multiple
              accept={FILE_PICKER_TYPES}
              hidden
              data-testid="file-picker"
              onChange={(e) => {
                const input = e.currentTarget;
                const files = [...(input.files ?? [])];
                input.value = "";
                void addFiles(files);
              }}
            />
            <div class="composer-model-wrap">
              <button
                type="button"
                class="composer-trigger"
                disabled={disabled || props.models.length === 0}
                aria-label={t("topbar.model")}
                aria-expanded={shownPopover === "model"}
                onClick={() => toggle("model")}
              >
                <span class="composer-model-name">{modelName}</span>
                {showLevel && <span class="composer-model-effort">{`· ${t(`thinking.${props.thinkingLevel}`)}`}</span>}
                <span class="composer-trigger-caret"><ChevronDownIcon size={12} /></span>
              </button>
              <select
                hidden
                aria-label={t("topbar.model")}
                value={props.model ? modelKey(props.model) : "—"}
                onChange={(e) => {
                  const chosen = props.models.find((m) => modelKey(m) === e.currentTarget.value);
                  if (chosen) props.onModel(chosen);
                }}
              >
                {props.model === null && <option value="—">—</option>}
                {props.models.map((m) => (
                  <option key={modelKey(m)} value={modelKey(m)}>
                    {modelDisplayName(m)}
                  </option>
                ))}
              </select>
              {shownPopover === "model" && (
                <ModelPopover
                  models={props.models}
                  model={props.model}
                  thinkingLevel={props.thinkingLevel}
                  thinkingLevels={props.thinkingLevels}
                  onModel={(m) => {
                    setPopover(null);
                    props.onModel(m);
                  }}
                  onThinkingLevel={props.onThinkingLevel}
                  onManage={() => {
                    setPopover(null);
                    props.onSettings();
                  }}
                />
              )}
            </div>
            <div class="composer-select-wrap">
              <button
                type="button"
                class="composer-select"
                disabled={disabled}
                aria-label={t("topbar.permissions")}
                title={t(permission.title)}
                aria-expanded={shownPopover === "perm"}
                onClick={() => toggle("perm")}
              >
                <span class="composer-select-icon"><PermissionIcon mode={permission.mode} /></span>
                <span class="composer-select-label">{t(permission.title)}</span>
                <span class="composer-select-caret"><ChevronDownIcon size={12} /></span>
              </button>
              {shownPopover === "perm" && (
                <PermissionPopover
                  mode={props.mode}
                  onMode={(mode) => {
                    setPopover(null);
                    props.onMode(mode);
                  }}
                />
              )}
            </div>
            {props.queued.length > 0 && <span class="meta-link">{t("chat.queued", { count: props.queued.length })}</span>}
          </div>
          <div class="composer-right">
            {props.running && (
              <button type="button" class="stop-btn" aria-label={t("chat.stop")} title={t("chat.stop")} onClick={props.onStop}>
                <StopIcon size={14} />
              </button>
            )}
            <button type="submit" class="send-btn" disabled={!canSend} aria-label={t("chat.send")} title={t("chat.send")}>
              <ArrowUpIcon />
            </button>
          </div>
        </div>
      </form>
      <div class="composer-meta">
        <div class="composer-meta-left">
          <span class="meta-tag">
            <MonitorIcon size={13} />
            {cowork ? `${t("sidebar.cowork")} · ${t("composer.local")}` : t("composer.local")}
          </span>
          {props.project && (
            <button type="button" class="meta-link" title={props.project} onClick={props.onChangeFolder}>
              {baseName(props.project)}
            </button>
          )}
          {props.git?.branch && (
            <span class="meta-branch">
              <BranchIcon size={13} />
              {props.git.dirty > 0 ? `${props.git.branch}*` : props.git.branch}
            </span>
          )}
          {props.backgroundStatus && <span class="meta-tag">{props.backgroundStatus}</span>}
        </div>
        <div class="composer-select-wrap">
          <button type="button" class="meta-context" aria-label={t("context.title")} aria-expanded={shownPopover === "context"} onClick={() => toggle("context")}>
            <span class="meta-context-bar"><span class="meta-context-fill" style={{ width: `${percent}%` }} /></span>
            {t("context.pct", { pct: percent })}
          </button>
          {shownPopover === "context" && (
            <ContextPopover
              percent={percent}
              skillCount={skillCount}
              canCompress={!disabled && !props.running && !props.compacting && props.hasMessages}
              onCompress={() => {
                setPopover(null);
                props.onCompact();
              }}
            />
          )}
        </div>
      </div>
      {viewing !== null && (
        <ImageLightbox
          images={images.map((a) => ({ src: a.previewUrl ?? "", name: a.name }))}
          index={viewing}
          onIndexChange={setViewing}
          onClose={() => setViewing(null)}
          copyImage={copyImage}
        />
      )}
      {menu !== null && menuTarget !== undefined && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              label: t("chat.copyImage"),
              onSelect: () => {
                copyImage(menuTarget.previewUrl ?? "").then(
                  () => setError(null),
                  () => setError(t("chat.copyImageFailed")),
                );
              },
            },
            { label: t("chat.removeAttachment"), danger: true, onSelect: () => setAttachments((list) => list.filter((a) => a.id !== menuTarget.id)) },
          ]}
        />
      )}
    </div>
  );
}
