import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "preact/hooks";
import type { ChatItem, DialogRequest, NoticeItem } from "../../chat/types";
import { groupAssistantTurns } from "../../chat/display";
import type { SessionSummary } from "../../shell/bridge";
import { ErrorCircleIcon, WarningIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import { LinkWarningHost } from "../../markdown/LinkWarningHost";
import { AssistantMessage } from "./AssistantMessage";
import { lastTurnChanges, type ChangeSummary } from "./changes";
import { CompactionDivider } from "./CompactionDivider";
import { CanBranchContext, ConversationContext, type ConversationContextValue } from "./context";
import { DialogCard } from "./DialogCard";
import { bindDialogsToTools, type DialogAnswer } from "./dialogs";
import { TerminalBlock } from "./TerminalBlock";
import { UserImages } from "./UserImages";
import { WelcomeView } from "./WelcomeView";

export interface MessageListProps {
  workspaceMode: string;
  items: readonly ChatItem[];
  running: boolean;
  project: string | null;
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  scrollSignal: number;
  canBranch: boolean;
  dialogs: readonly DialogRequest[];
  shell: "bash" | "powershell";
  onBranch: (itemId: string) => void;
  onAtBottomChange: (atBottom: boolean) => void;
  onOpenFolder: () => void;
  onNewTask?: () => void;
  onPickRecent: (folder: string) => void;
  onUsePrompt: (text: string) => void;
  onInspect: (tab: string, toolId: string) => void;
  onReuseText: (text: string) => void;
  onAnswer: (dialogId: string, answer: DialogAnswer) => void;
  onOpenBrowser: (addressOrPath: string) => void;
  onStopShell: () => void;
}

const BOTTOM_PX = 90;

type AssistantPlan = { showActions: boolean; changes?: ChangeSummary };

/** Which merged assistant items close their turn, and what each turn changed. */
export function planAssistantItems(items: readonly ChatItem[], merged: readonly ChatItem[], running: boolean): Map<string, AssistantPlan> {
  const position = new Map<string, number>();
  items.forEach((item, i) => position.set(item.id, i));
  // For each position of the unmerged list, the last item before the next user item after it.
  const turnEnd: number[] = new Array<number>(items.length);
  let end = items.length - 1;
  for (let i = items.length - 1; i >= 0; i -= 1) {
    turnEnd[i] = end;
    if (items[i]?.kind === "user") end = i - 1;
  }
  const plans = new Map<string, AssistantPlan>();
  // Walking backwards keeps the next item that counts (not a compaction, not a review turn) at hand.
  let next: ChatItem | undefined;
  for (let m = merged.length - 1; m >= 0; m -= 1) {
    const item = merged[m];
    if (item === undefined) continue;
    const counts = item.kind !== "compaction" && !(item.kind === "assistant" && item.review === true);
    if (item.kind !== "assistant") {
      if (counts) next = item;
      continue;
    }
    const showActions = item.review !== true && (next === undefined || next.kind === "user");
    const plan: AssistantPlan = { showActions };
    const at = position.get(item.id);
    if (!running && showActions && !item.streaming && at !== undefined) {
      const changes = lastTurnChanges(items, turnEnd[at] ?? at);
      if (changes.files.length > 0) plan.changes = changes;
    }
    plans.set(item.id, plan);
    if (counts) next = item;
  }
  return plans;
}

function Notice({ item }: { item: NoticeItem }) {
  return (
    <div class={`note note-${item.level}`} role={item.level === "error" ? "alert" : "status"}>
      {item.level === "error" && <span class="note-icon"><ErrorCircleIcon /></span>}
      {item.level === "warning" && <span class="note-icon"><WarningIcon /></span>}
      {item.text}
    </div>
  );
}

/** The same map as before when it holds the same dialog lists, so that the context stays the same. */
function sameByTool(a: ReadonlyMap<string, readonly DialogRequest[]>, b: ReadonlyMap<string, readonly DialogRequest[]>): boolean {
  if (a.size !== b.size) return false;
  for (const [id, list] of a) {
    const other = b.get(id);
    if (other === undefined || other.length !== list.length || other.some((dialog, i) => dialog !== list[i])) return false;
  }
  return true;
}

type Callbacks = Pick<MessageListProps, "onBranch" | "onInspect" | "onReuseText" | "onAnswer" | "onOpenBrowser">;

/**
 * Callbacks that stay the same from draw to draw and call the latest props: a parent that makes
 * new ones on every draw must not redraw every message of the conversation.
 */
function useStableCallbacks(props: MessageListProps): Callbacks {
  const latest = useRef(props);
  latest.current = props;
  return useMemo(
    () => ({
      onBranch: (itemId) => latest.current.onBranch(itemId),
      onInspect: (tab, toolId) => latest.current.onInspect(tab, toolId),
      onReuseText: (text) => latest.current.onReuseText(text),
      onAnswer: (dialogId, answer) => latest.current.onAnswer(dialogId, answer),
      onOpenBrowser: (addressOrPath) => latest.current.onOpenBrowser(addressOrPath),
    }),
    [],
  );
}

/**
 * Follows the end of the list while stuck to it. Only the user leaves the end: scroll events of
 * the list's own scrolling (a jump to new content, the smooth scroll to the end) keep the flag,
 * even when a fast stream has added more below by the time they arrive.
 */
function useStickToBottom(scroller: { current: HTMLDivElement | null }, follow: boolean, signal: number, report: (atBottom: boolean) => void) {
  const stick = useRef(true);
  const following = useRef(follow);
  following.current = follow;
  // Where the list's own scrolling started, while it runs; the last offset seen.
  const ownFrom = useRef<number | null>(null);
  const lastTop = useRef(0);
  const reporter = useRef(report);
  reporter.current = report;

  const scrollToEnd = (smooth: boolean) => {
    const el = scroller.current;
    if (el === null) return;
    const before = el.scrollTop;
    if (smooth && typeof el.scrollTo === "function") el.scrollTo({ top: el.scrollHeight, behavior: "smooth" });
    else el.scrollTop = el.scrollHeight;
    if (smooth || el.scrollTop !== before) ownFrom.current = Math.min(ownFrom.current ?? before, before);
  };

  // After every draw, and whenever a message grew by itself.
  const followEnd = useCallback(() => {
    if (stick.current && following.current) scrollToEnd(false);
  }, []);
  useLayoutEffect(followEnd);

  useEffect(() => {
    if (signal === 0) return;
    stick.current = true;
    scrollToEnd(true);
    reporter.current(true);
  }, [signal]);

  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (el === null) return;
    const top = el.scrollTop;
    const distance = el.scrollHeight - top - el.clientHeight;
    const own = stick.current && ownFrom.current !== null && top >= ownFrom.current && top >= lastTop.current - 1;
    lastTop.current = top;
    if (own) {
      if (distance <= 1) ownFrom.current = null;
      reporter.current(true);
      return;
    }
    ownFrom.current = null;
    stick.current = distance < BOTTOM_PX;
    reporter.current(stick.current);
  }, []);
  return { onScroll, followEnd };
}

export function MessageList(props: MessageListProps) {
  const { t } = useI18n();
  const { items, dialogs, running } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const callbacks = useStableCallbacks(props);

  // The earlier grouping lends its merged turns, so only the changed turn is a new item.
  const grouped = useRef<ChatItem[]>([]);
  const merged = useMemo(() => (grouped.current = groupAssistantTurns(items as ChatItem[], grouped.current)), [items]);
  const plans = useMemo(() => planAssistantItems(items, merged, running), [items, merged, running]);
  const bound = useMemo(() => bindDialogsToTools(items, dialogs), [items, dialogs]);
  const byToolRef = useRef(bound.byTool);
  if (!sameByTool(byToolRef.current, bound.byTool)) byToolRef.current = bound.byTool;
  const byTool = byToolRef.current;
  const firstDialogId = dialogs[0]?.id ?? null;
  // While a dialog waits to be read the list does not move on.
  const { onScroll, followEnd } = useStickToBottom(scroller, dialogs.length === 0, props.scrollSignal, props.onAtBottomChange);
  const context = useMemo<ConversationContextValue>(
    () => ({ toolDialogs: byTool, firstDialogId, onAnswer: callbacks.onAnswer, onOpenBrowser: callbacks.onOpenBrowser, onGrown: followEnd }),
    [byTool, firstDialogId, callbacks, followEnd],
  );

  const compacting = items.some((item) => item.kind === "compaction" && item.status === "running");

  return (
    <ConversationContext.Provider value={context}>
      <CanBranchContext.Provider value={props.canBranch}>
        <LinkWarningHost>
          <div ref={scroller} class="messages" onScroll={onScroll}>
            <div class="messages-inner">
              {items.length === 0 && (
                <WelcomeView
                  workspaceMode={props.workspaceMode}
                  project={props.project}
                  recent={props.recent}
                  sessions={props.sessions}
                  onOpenFolder={props.onOpenFolder}
                  onNewTask={props.onNewTask}
                  onPickRecent={props.onPickRecent}
                  onUsePrompt={props.onUsePrompt}
                />
              )}
              {merged.map((item) => {
                switch (item.kind) {
                  case "user":
                    return (
                      <div key={item.id} class="msg msg-user">
                        <div class="user-bubble-wrap">
                          {item.images && item.images.length > 0 && <UserImages images={item.images} />}
                          {item.text !== "" && <div class="user-text">{item.text}</div>}
                        </div>
                      </div>
                    );
                  case "assistant": {
                    const plan = plans.get(item.id) ?? { showActions: false };
                    return (
                      <AssistantMessage
                        key={item.id}
                        item={item}
                        project={props.project}
                        showActions={plan.showActions}
                        changes={plan.changes}
                        onBranch={callbacks.onBranch}
                        onInspect={callbacks.onInspect}
                        onReuse={callbacks.onReuseText}
                      />
                    );
                  }
                  case "compaction":
                    return <CompactionDivider key={item.id} item={item} />;
                  case "shell":
                    return (
                      <div key={item.id} class="msg msg-shell">
                        <TerminalBlock
                          shell={props.shell}
                          command={item.command}
                          output={item.output}
                          state={item.status}
                          exitCode={item.exitCode}
                          truncated={item.truncated === true}
                          own
                          hidden={item.excludeFromContext === true}
                          onStop={props.onStopShell}
                        />
                      </div>
                    );
                  case "notice":
                    return <Notice key={item.id} item={item} />;
                }
              })}
              {bound.loose.length > 0 && (
                <div class="question-stack">
                  {bound.loose.map((dialog) => (
                    <DialogCard key={dialog.id} dialog={dialog} first={dialog.id === firstDialogId} onAnswer={callbacks.onAnswer} />
                  ))}
                </div>
              )}
              {running && !compacting && (
                <div class="working" role="status">
                  <span class="working-dot" />
                  {t("timeline.thinkingLive")}
                </div>
              )}
            </div>
          </div>
        </LinkWarningHost>
      </CanBranchContext.Provider>
    </ConversationContext.Provider>
  );
}
