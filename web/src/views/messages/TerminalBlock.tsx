import { useLayoutEffect, useRef } from "preact/hooks";
import type { ShellStatus } from "../../chat/types";
import { useI18n } from "../../i18n/I18nProvider";
import { shellLabel, shellPromptSymbol } from "./summarize";

export interface TerminalBlockProps {
  shell: string;
  command: string;
  output: string;
  state: ShellStatus;
  exitCode?: number;
  truncated?: boolean;
  own?: boolean;
  hidden?: boolean;
  onStop?: () => void;
}

const STICK_PX = 24;

export function TerminalBlock(props: TerminalBlockProps) {
  const { t } = useI18n();
  const body = useRef<HTMLPreElement>(null);
  const stick = useRef(true);
  const { state, exitCode } = props;

  useLayoutEffect(() => {
    const el = body.current;
    if (el !== null && stick.current) el.scrollTop = el.scrollHeight;
  }, [props.output, state]);

  let stateText: string;
  if (state === "running") stateText = t("terminal.running");
  else if (state === "cancelled") stateText = t("terminal.stopped");
  else if (state === "done") stateText = t("terminal.exit", { code: exitCode ?? 0 });
  else stateText = exitCode === undefined ? t("terminal.failed") : t("terminal.exit", { code: exitCode });

  const failed = state === "failed";
  return (
    <div class={failed ? "terminal terminal-failed" : "terminal"}>
      <div class="terminal-head">
        <span class="terminal-shell">{shellLabel(props.shell)}</span>
        {props.own && <span class="terminal-tag">{t("terminal.ownCommand")}</span>}
        {props.hidden && <span class="terminal-tag">{t("terminal.notShared")}</span>}
        <span class="terminal-state">
          {state === "running" && <span class="step-spinner" aria-hidden="true" />}
          {stateText}
        </span>
        {state === "running" && props.onStop && (
          <button type="button" class="terminal-stop" onClick={props.onStop}>
            {t("terminal.stop")}
          </button>
        )}
      </div>
      <pre
        ref={body}
        class="terminal-body"
        aria-label={t("terminal.output")}
        onScroll={(e) => {
          const el = e.currentTarget;
          stick.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_PX;
        }}
      >
        <span class="terminal-prompt">{shellPromptSymbol(props.shell)} </span>
        <span class="terminal-command">{props.command}</span>
        {`\n${props.output}`}
        {props.truncated && `\n${t("terminal.truncated")}`}
      </pre>
    </div>
  );
}
