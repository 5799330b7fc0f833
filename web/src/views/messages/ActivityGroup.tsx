import { useEffect, useState } from "preact/hooks";
import type { ContentBlock, ThinkingBlock, ToolBlock } from "../../chat/types";
import { parseTodos } from "../../chat/parsers";
import { CheckIcon, ChevronRightIcon, ErrorCircleIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import type { Translate } from "../../i18n/types";
import { useConversation } from "./context";
import { DialogCard } from "./DialogCard";
import { MarkdownView } from "../../markdown/MarkdownView";
import { exitCodeFromOutput, isHtmlPath, summarizeToolCall, toolActionKey, toolPill } from "./summarize";
import { TerminalBlock } from "./TerminalBlock";
import { TodoList } from "./TodoPanel";
import { ToolOutput } from "./ToolOutput";

export interface ActivityGroupProps {
  blocks: readonly ContentBlock[];
  live: boolean;
  project: string | null;
}

const isBusy = (block: ContentBlock) => block.kind === "tool" && (block.status === "pending" || block.status === "running");

/** Whole seconds since the group became active, counted while it stays active. */
function useElapsed(active: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    setSeconds(0);
    if (!active) return;
    const start = Date.now();
    const timer = window.setInterval(() => setSeconds(Math.max(1, Math.floor((Date.now() - start) / 1000))), 1000);
    return () => window.clearInterval(timer);
  }, [active]);
  return seconds;
}

function StatusMark({ status }: { status: ToolBlock["status"] }) {
  if (status === "done") return <span class="step-ok"><CheckIcon size={14} /></span>;
  if (status === "error") return <span class="step-err"><ErrorCircleIcon size={14} /></span>;
  return <span class="step-spinner" aria-hidden="true" />;
}

function ThinkingStep(props: { block: ThinkingBlock; spinning: boolean }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const preview = props.block.text.replace(/\s+/g, " ").trim();
  return (
    <div class="timeline-step">
      <button type="button" class="timeline-step-row timeline-thought-row" aria-expanded={open} onClick={() => setOpen(!open)}>
        {props.spinning ? <span class="step-spinner" aria-hidden="true" /> : <span class="step-ok"><CheckIcon size={14} /></span>}
        <span class="timeline-thought-label">{t("timeline.thought")}</span>
        {preview !== "" && <span class="timeline-thought-preview">{` · ${preview}`}</span>}
      </button>
      {open && <div class="timeline-thought-body">{props.block.text}</div>}
    </div>
  );
}

function ToolDetail({ block }: { block: ToolBlock }) {
  if (block.name === "bash" || block.name === "powershell") {
    const state = block.status === "done" ? "done" : block.status === "error" ? "failed" : "running";
    const exitCode = block.status === "error" ? exitCodeFromOutput(block.output) : block.status === "done" ? 0 : undefined;
    return (
      <TerminalBlock
        shell={block.name}
        command={typeof block.args.command === "string" ? block.args.command : ""}
        output={block.output ?? ""}
        state={state}
        exitCode={exitCode}
      />
    );
  }
  if (block.name === "todowrite") {
    // The arguments hold the same rows the agent's to-do record does.
    const todos = parseTodos(JSON.stringify({ todos: block.args.todos ?? null })) ?? [];
    if (todos.length > 0) return <TodoList todos={todos} />;
  }
  return <ToolOutput output={block.output} diff={block.diff} />;
}

function ToolStep(props: { block: ToolBlock; open: boolean; onToggle: () => void }) {
  const { t } = useI18n();
  const { toolDialogs, firstDialogId, onAnswer, onOpenBrowser } = useConversation();
  const { block } = props;
  const summary = summarizeToolCall(block.name, block.args);
  const actionKey = toolActionKey(block.name);
  const label = actionKey === null ? block.name : t(actionKey);
  const pill = toolPill(block.name, summary);
  const dialogs = toolDialogs.get(block.id) ?? [];
  const expandable = block.name !== "write" || (block.status === "error" && (block.output ?? "").trim() !== "");
  const opensInApp = (block.name === "write" || block.name === "edit") && block.status === "done" && isHtmlPath(summary);
  const line = (
    <>
      <StatusMark status={block.status} />
      <span class="timeline-step-line">
        <span class="timeline-tool-action">{label}</span>
        {pill !== "" && <> <span class="timeline-file-pill">{pill}</span></>}
      </span>
    </>
  );
  return (
    <div class={block.status === "error" ? "timeline-step error" : "timeline-step"}>
      <div class="tool-title-line">
        {expandable ? (
          <button type="button" class="timeline-step-row" title={summary || label} aria-expanded={props.open} onClick={props.onToggle}>
            {line}
          </button>
        ) : (
          <div class="timeline-step-row timeline-step-static" title={summary || label}>
            {line}
          </div>
        )}
        {opensInApp && (
          <button type="button" class="btn btn-quiet timeline-open-app" onClick={() => onOpenBrowser(summary)}>
            {t("browser.openInApp")}
          </button>
        )}
      </div>
      {dialogs.map((dialog) => (
        <DialogCard key={dialog.id} dialog={dialog} first={dialog.id === firstDialogId} onAnswer={onAnswer} />
      ))}
      {expandable && props.open && dialogs.length === 0 && (
        <div class="timeline-step-detail">
          <ToolDetail block={block} />
        </div>
      )}
    </div>
  );
}

function summaryText(t: Translate, blocks: readonly ContentBlock[], active: boolean, seconds: number) {
  if (active) return seconds > 0 ? `${t("timeline.running")} · ${t("timeline.seconds", { count: seconds })}` : t("timeline.running");
  const tools = blocks.filter((b): b is ToolBlock => b.kind === "tool");
  if (tools.length === 0) return t("timeline.processed");
  const failed = tools.filter((b) => b.status === "error").length;
  return failed > 0 ? t("timeline.ranToolsFailed", { count: tools.length, failed }) : t("timeline.ranTools", { count: tools.length });
}

export function ActivityGroup({ blocks, live, project }: ActivityGroupProps) {
  const { t } = useI18n();
  const { toolDialogs, onOpenBrowser } = useConversation();
  const [override, setOverride] = useState<boolean | null>(null);
  const [stepOpen, setStepOpen] = useState<Record<string, boolean>>({});
  const active = live || blocks.some(isBusy);
  const seconds = useElapsed(active);
  const waiting = blocks.some((b) => b.kind === "tool" && (toolDialogs.get(b.id)?.length ?? 0) > 0);
  const open = waiting || (override ?? active);

  return (
    <div class="timeline">
      <button type="button" class="timeline-toggle" aria-expanded={open} onClick={() => setOverride(!open)}>
        <span class={open ? "timeline-chevron-box open" : "timeline-chevron-box"}>
          <ChevronRightIcon size={12} />
        </span>
        {summaryText(t, blocks, active, seconds)}
      </button>
      {open && (
        <div class="timeline-rail">
          {blocks.map((block, i) => {
            if (block.kind === "text") {
              if (block.text.trim() === "") return null;
              return (
                <div key={`tx-${i}`} class="timeline-text">
                  <MarkdownView text={block.text} cwd={project} onOpenBrowser={onOpenBrowser} />
                </div>
              );
            }
            if (block.kind === "thinking") {
              return <ThinkingStep key={`th-${i}`} block={block} spinning={active && i === blocks.length - 1} />;
            }
            const key = block.id !== "" ? block.id : `t-${i}`;
            const isOpen = stepOpen[key] ?? (toolDialogs.get(block.id)?.length ?? 0) > 0;
            return (
              <ToolStep key={key} block={block} open={isOpen} onToggle={() => setStepOpen((s) => ({ ...s, [key]: !isOpen }))} />
            );
          })}
        </div>
      )}
    </div>
  );
}
