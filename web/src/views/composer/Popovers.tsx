import { useRef, useState } from "preact/hooks";
import { CheckIcon, HandIcon, ShieldIcon, SparkleIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import {
  filterModels,
  groupModelsByProvider,
  isCurrentModel,
  isLockedModel,
  modelDisplayName,
  modelKey,
  type ModelInfo,
} from "../../shared/models";
import { useKeepInWindow } from "../../shared/placement";
import { contextSplit, formatContextWindow } from "./context_usage";

export const PERMISSION_CHOICES = [
  { mode: "ask", title: "perm.askTitle", desc: "perm.askDesc", danger: false },
  { mode: "accept-edits", title: "perm.editsTitle", desc: "perm.editsDesc", danger: false },
  { mode: "auto", title: "perm.autoTitle", desc: "perm.autoDesc", danger: true },
] as const;

export function PermissionIcon({ mode }: { mode: string }) {
  if (mode === "auto") return <SparkleIcon size={13} />;
  if (mode === "accept-edits") return <ShieldIcon size={13} />;
  return <HandIcon size={13} />;
}

export function PermissionPopover(props: { mode: string; onMode: (mode: string) => void }) {
  const { t } = useI18n();
  const box = useRef<HTMLDivElement>(null);
  useKeepInWindow(box);
  return (
    <div ref={box} class="perm-popover" role="dialog" aria-label={t("topbar.permissions")}>
      {PERMISSION_CHOICES.map((choice) => {
        const current = choice.mode === props.mode;
        const classes = ["perm-option", current ? "active" : "", choice.danger ? "perm-option-danger" : ""].filter(Boolean).join(" ");
        return (
          <button type="button" key={choice.mode} class={classes} role="menuitemradio" aria-checked={current} onClick={() => props.onMode(choice.mode)}>
            <span class="perm-opt-icon"><PermissionIcon mode={choice.mode} /></span>
            <span class="perm-opt-body">
              <span class="perm-opt-title">{t(choice.title)}</span>
              <span class="perm-opt-desc">{t(choice.desc)}</span>
            </span>
            {current && <span class="perm-opt-check"><CheckIcon size={14} /></span>}
          </button>
        );
      })}
    </div>
  );
}

export const DEFAULT_THINKING_LEVELS = ["off", "low", "medium", "high", "xhigh"];

export interface ModelPopoverProps {
  models: readonly ModelInfo[];
  model: ModelInfo | null;
  thinkingLevel: string;
  thinkingLevels: readonly string[];
  onModel: (model: ModelInfo) => void;
  onThinkingLevel: (level: string) => void;
  onManage: () => void;
}

export function ModelPopover(props: ModelPopoverProps) {
  const { t } = useI18n();
  const [filter, setFilter] = useState("");
  const [hovered, setHovered] = useState<string | null>(props.model ? modelKey(props.model) : null);
  const shown = props.models.find((m) => modelKey(m) === hovered) ?? props.model;
  const groups = groupModelsByProvider(filterModels(props.models, filter));
  const levels = props.thinkingLevels.length > 0 ? props.thinkingLevels : DEFAULT_THINKING_LEVELS;
  const box = useRef<HTMLDivElement>(null);
  useKeepInWindow(box);
  return (
    <div ref={box} class="model-popover-container">
      <div class="model-detail-card">
        {shown && (
          <>
            <div class="model-detail-title">{modelDisplayName(shown)}</div>
            <div class="model-detail-desc">{t("model.contextLabel", { size: formatContextWindow(shown.contextWindow) })}</div>
          </>
        )}
        <div class="model-detail-divider" />
        <div class="model-effort-head">{t("model.thinkingEffort")}</div>
        <div class="model-effort-row" role="radiogroup" aria-label={t("model.thinkingEffort")}>
          {levels.map((level) => {
            const on = level === props.thinkingLevel;
            return (
              <button type="button" key={level} class={on ? "effort-btn active" : "effort-btn"} role="radio" aria-checked={on} onClick={() => props.onThinkingLevel(level)}>
                {t(`thinking.${level}`)}
              </button>
            );
          })}
        </div>
      </div>
      <div class="model-list-card">
        <input
          class="field model-filter"
          value={filter}
          placeholder={t("model.filterPlaceholder")}
          aria-label={t("model.filterPlaceholder")}
          onInput={(e) => setFilter(e.currentTarget.value)}
        />
        <div class="model-list-scroll">
          {groups.length === 0 && <div class="slash-empty">{t("model.filterEmpty")}</div>}
          {groups.map((group) => (
            <div class="model-group" key={group.provider}>
              <div class="model-group-label">{group.label}</div>
              {group.models.map((m) => {
                const current = isCurrentModel(m, props.model);
                const locked = isLockedModel(m);
                const classes = ["model-option", current ? "current" : "", locked ? "locked" : ""].filter(Boolean).join(" ");
                return (
                  <button
                    type="button"
                    key={modelKey(m)}
                    class={classes}
                    disabled={locked}
                    onMouseEnter={() => setHovered(modelKey(m))}
                    onClick={() => props.onModel(m)}
                  >
                    <span class="model-option-name">{modelDisplayName(m)}</span>
                    {locked && <span class="model-option-lock">{t("model.locked")}</span>}
                    {current && <span class="model-option-check"><CheckIcon size={14} /></span>}
                  </button>
                );
              })}
            </div>
          ))}
        </div>
        <div class="plus-flyout-footer">
          <button type="button" class="plus-flyout-foot-btn" onClick={props.onManage}>
            {t("model.manage")}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface ContextPopoverProps {
  percent: number;
  skillCount: number;
  canCompress: boolean;
  onCompress: () => void;
}

export function ContextPopover({ percent, skillCount, canCompress, onCompress }: ContextPopoverProps) {
  const { t } = useI18n();
  const split = contextSplit(percent, skillCount > 0);
  const pct = (value: number) => t("context.pct", { pct: value });
  const skillsText = skillCount > 0 && percent > 0 ? `<${pct(1)}` : pct(0);
  const rows = [
    { key: "system", dot: "context-dot dot-sys", label: t("context.systemPrompt"), value: pct(split.system) },
    { key: "tools", dot: "context-dot dot-sys", label: t("context.systemTools"), value: pct(split.tools) },
    { key: "skills", dot: "context-dot dot-sys", label: t("context.skills", { count: skillCount }), value: skillsText },
    { key: "messages", dot: "context-dot dot-msg", label: t("context.messages"), value: pct(split.messages) },
    { key: "other", dot: "context-dot dot-other", label: t("context.other"), value: pct(split.other) },
  ];
  const box = useRef<HTMLDivElement>(null);
  useKeepInWindow(box);
  return (
    <div ref={box} class="context-popover" role="dialog" aria-label={t("context.title")}>
      <div class="context-head">
        <span class="context-title">{t("context.title")}</span>
        <span class="context-pct">{pct(percent)}</span>
      </div>
      <p class="context-desc">{t("context.desc")}</p>
      <div class="context-bar">
        <span class="context-seg seg-sys" style={{ width: `${split.system + split.tools + split.skills}%` }} />
        <span class="context-seg seg-msg" style={{ width: `${split.messages}%` }} />
        <span class="context-seg seg-other" style={{ width: `${split.other}%` }} />
      </div>
      <div class="context-rows">
        {rows.map((row) => (
          <div class="context-row" key={row.key} data-row={row.key}>
            <span class={row.dot} />
            {row.label}
            <span class="context-row-val">{row.value}</span>
          </div>
        ))}
      </div>
      <button type="button" class="btn context-compress-btn" disabled={!canCompress} onClick={onCompress}>
        {t("context.compress")}
      </button>
    </div>
  );
}
