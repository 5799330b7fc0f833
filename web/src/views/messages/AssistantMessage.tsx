import { memo } from "preact/compat";
import { useContext, useEffect, useMemo, useState } from "preact/hooks";
import type { AssistantItem } from "../../chat/types";
import { splitTurnSegments } from "../../chat/display";
import { CheckIcon, CopyIcon, ErrorCircleIcon, MoreIcon, ReuseIcon, ThumbsDownIcon, ThumbsUpIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import { ActivityGroup } from "./ActivityGroup";
import type { ChangeSummary } from "./changes";
import { ChangeSummaryCard } from "./ChangeSummaryCard";
import { CanBranchContext, useConversation } from "./context";
import { COPIED_MS } from "../../markdown/CodeBlock";
import { ChunkedMarkdown } from "./ChunkedMarkdown";
import { usePacedTexts } from "./pacing";

export interface AssistantMessageProps {
  item: AssistantItem;
  project: string | null;
  showActions: boolean;
  changes?: ChangeSummary;
  /** Given: whether branching is allowed; left out: the message list's `CanBranchContext` says. */
  canBranch?: boolean;
  onBranch: (itemId: string) => void;
  onInspect: (tab: string, toolId: string) => void;
  onReuse: (text: string) => void;
  /** How text reaches the clipboard; the system clipboard by default. */
  copyText?: (text: string) => Promise<void>;
}

const systemCopy = (text: string) => navigator.clipboard.writeText(text);

/** The one part of a finished message that a run's start or end changes; its glyph is the style sheet's. */
function BranchButton(props: { itemId: string; canBranch?: boolean; onBranch: (itemId: string) => void }) {
  const { t } = useI18n();
  const fromList = useContext(CanBranchContext);
  const allowed = props.canBranch ?? fromList;
  return (
    <button
      type="button"
      class="msg-action-btn msg-branch-btn"
      aria-label={t("chat.branch")}
      title={t("chat.branch")}
      disabled={!allowed}
      onClick={() => props.onBranch(props.itemId)}
    />
  );
}

/** The message's text: its non-empty text blocks joined by a blank line. */
export function messageText(item: AssistantItem): string {
  return item.blocks
    .flatMap((b) => (b.kind === "text" && b.text !== "" ? [b.text] : []))
    .join("\n\n");
}

function AssistantMessageView(props: AssistantMessageProps) {
  const { t } = useI18n();
  const { onOpenBrowser, onGrown } = useConversation();
  const { item } = props;
  const [copied, setCopied] = useState(false);
  const [rating, setRating] = useState<"up" | "down" | null>(null);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const text = useMemo(() => messageText(item), [item.blocks]);
  const segments = useMemo(() => splitTurnSegments(item.blocks), [item.blocks]);
  const texts = useMemo(() => segments.flatMap((segment) => (segment.kind === "text" ? [segment.block.text] : [])), [segments]);
  const paced = usePacedTexts(texts, item.streaming, onGrown);
  // The same elements while nothing they show changes, so that a change of the action row alone
  // (the branch control flips on every message as a run starts and ends) compares no text.
  const body = useMemo(() => {
    let textAt = 0;
    return segments.map((segment, i) =>
      segment.kind === "text" ? (
        <ChunkedMarkdown key={segment.key} text={paced.shown[textAt++] ?? ""} cwd={props.project} onOpenBrowser={onOpenBrowser} />
      ) : (
        <ActivityGroup
          key={segment.key}
          blocks={segment.blocks}
          live={item.streaming && i === segments.length - 1}
          project={props.project}
        />
      ),
    );
  }, [segments, item.streaming, props.project, onOpenBrowser, ...paced.shown]);
  const copy = () => {
    const write = props.copyText ?? systemCopy;
    Promise.resolve()
      .then(() => write(text))
      .then(
        () => setCopied(true),
        () => {},
      );
  };
  const rate = (value: "up" | "down") => setRating(rating === value ? null : value);
  // The actions come once the whole text is drawn.
  const finished = props.showActions && !item.streaming && !paced.behind;
  const liked = rating === "up";
  const disliked = rating === "down";

  return (
    <div class="msg msg-assistant" aria-busy={item.streaming || paced.behind || undefined}>
      {body}
      {item.aborted && <div class="note note-info">{t("chat.stoppedByYou")}</div>}
      {item.error !== undefined && (
        <div class="note note-error">
          <span class="note-icon"><ErrorCircleIcon /></span>
          {t("chat.error", { message: item.error })}
        </div>
      )}
      {finished && props.changes !== undefined && (
        <ChangeSummaryCard
          summary={props.changes}
          onReview={() => props.onInspect("source", "")}
          onOpenFile={(toolId) => props.onInspect("source", toolId)}
        />
      )}
      {finished && text !== "" && (
        <div class="msg-actions">
          <button type="button" class="msg-action-btn" aria-label={copied ? t("chat.copied") : t("chat.copy")} title={copied ? t("chat.copied") : t("chat.copy")} onClick={copy}>
            {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
          </button>
          <button type="button" class={liked ? "msg-action-btn active" : "msg-action-btn"} aria-pressed={liked} aria-label={t("chat.thumbsUp")} title={t("chat.thumbsUp")} onClick={() => rate("up")}>
            <ThumbsUpIcon size={14} />
          </button>
          <button type="button" class={disliked ? "msg-action-btn active" : "msg-action-btn"} aria-pressed={disliked} aria-label={t("chat.thumbsDown")} title={t("chat.thumbsDown")} onClick={() => rate("down")}>
            <ThumbsDownIcon size={14} />
          </button>
          <button type="button" class="msg-action-btn" aria-label={t("chat.reuse")} title={t("chat.reuse")} onClick={() => props.onReuse(text)}>
            <ReuseIcon size={14} />
          </button>
          <BranchButton itemId={item.id} canBranch={props.canBranch} onBranch={props.onBranch} />
          <button type="button" class="msg-action-btn" aria-label={t("chat.more")} title={t("chat.more")} onClick={() => props.onInspect("activity", "")}>
            <MoreIcon size={14} />
          </button>
        </div>
      )}
    </div>
  );
}

/** Drawn again only when its item or its place in the turn changes: a streamed delta redraws one message. */
export const AssistantMessage = memo(AssistantMessageView);
