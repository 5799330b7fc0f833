import { useEffect, useLayoutEffect, useMemo, useRef } from "preact/hooks";
import type { ChatItem, DialogRequest, NoticeItem } from "../../chat/types";
import { groupAssistantTurns } from "../../chat/display";
import type { SessionSummary } from "../../shell/bridge";
import { ErrorCircleIcon, WarningIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import { AssistantMessage } from "./AssistantMessage";
import { lastTurnChanges, type ChangeSummary } from "./changes";
import { CompactionDivider } from "./CompactionDivider";
import { ConversationContext, type ConversationContextValue } from "./context";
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

export function MessageList(props: MessageListProps) {
  const { t } = useI18n();
  const { items, dialogs, running } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const report = useRef(props.onAtBottomChange);
  report.current = props.onAtBottomChange;

  const merged = useMemo(() => groupAssistantTurns(items as ChatItem[]), [items]);
  const plans = useMemo(() => planAssistantItems(items, merged, running), [items, merged, running]);
  const bound = useMemo(() => bindDialogsToTools(items, dialogs), [items, dialogs]);
  const firstDialogId = dialogs[0]?.id ?? null;
  const context = useMemo<ConversationContextValue>(
    () => ({ toolDialogs: bound.byTool, firstDialogId, onAnswer: props.onAnswer, onOpenBrowser: props.onOpenBrowser }),
    [bound, firstDialogId, props.onAnswer, props.onOpenBrowser],
  );

  // After every draw: follow the end while stuck to it, unless a dialog waits to be read.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el !== null && stick.current && dialogs.length === 0) el.scrollTop = el.scrollHeight;
  });

  useEffect(() => {
    if (props.scrollSignal === 0) return;
    stick.current = true;
    const el = scroller.current;
    if (el !== null) {
      if (typeof el.scrollTo === "function") el.scrollTo({ top: el.scrollHeight, behavior: "smooth" });
      else el.scrollTop = el.scrollHeight;
    }
    report.current(true);
  }, [props.scrollSignal]);

  const onScroll = () => {
    const el = scroller.current;
    if (el === null) return;
    stick.current = el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_PX;
    report.current(stick.current);
  };

  const compacting = items.some((item) => item.kind === "compaction" && item.status === "running");

  return (
    <ConversationContext.Provider value={context}>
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
                    canBranch={props.canBranch}
                    onBranch={props.onBranch}
                    onInspect={props.onInspect}
                    onReuse={props.onReuseText}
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
                <DialogCard key={dialog.id} dialog={dialog} first={dialog.id === firstDialogId} onAnswer={props.onAnswer} />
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
    </ConversationContext.Provider>
  );
}
