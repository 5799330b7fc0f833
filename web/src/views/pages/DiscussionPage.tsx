import { useState } from "preact/hooks";
import { DiscussionIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { COWORK_STARTERS } from "../../shared";
import { ModuleHead, ModulePage } from "./ModuleHead";
import type { StartPrompt } from "./types";

export type DiscussionPageProps = {
  project: string | null;
  planOn: boolean;
  busy: boolean;
  onStartPrompt: StartPrompt;
  onTogglePlan: () => void;
};

const DISCUSSION = { cowork: true, plan: true } as const;

export function DiscussionPage(props: DiscussionPageProps) {
  const { t } = useI18n();
  const [text, setText] = useState("");
  const start = () => {
    const trimmed = text.trim();
    if (trimmed === "" || props.busy) return;
    setText("");
    const outcome = props.onStartPrompt(trimmed, DISCUSSION);
    // A prompt that never reached the agent comes back, unless the user has typed anew.
    const giveBack = () => setText((now) => (now === "" ? trimmed : now));
    if (outcome instanceof Promise) outcome.then((taken) => taken === false && giveBack(), giveBack);
  };
  return (
    <ModulePage>
      <ModuleHead icon={DiscussionIcon} label={t("sidebar.discussion")} beta={t("sidebar.beta")} description={t("modules.discussionDesc")}>
        {props.project !== null && (
          <button type="button" class={props.planOn ? "btn btn-primary" : "btn"} disabled={props.busy} onClick={props.onTogglePlan}>
            {t(props.planOn ? "topbar.planOn" : "topbar.plan")}
          </button>
        )}
      </ModuleHead>
      <div class="discussion-form">
        <textarea class="field" rows={3} value={text} placeholder={t("chat.emptyHint")} onInput={(e) => setText(e.currentTarget.value)} />
        <div class="row">
          <button type="button" class="btn btn-primary" disabled={props.busy || text.trim() === ""} onClick={start}>
            {t("modules.startDiscussion")}
          </button>
        </div>
      </div>
      <div class="module-section-label">{t("cowork.templatesTitle")}</div>
      <div class="module-grid">
        {COWORK_STARTERS.map((starter) => (
          <button
            type="button"
            class="module-card"
            style={{ alignItems: "flex-start", textAlign: "left" }}
            key={starter.title}
            disabled={props.busy}
            onClick={() => props.onStartPrompt(starter.prompt, DISCUSSION)}
          >
            <span class="module-card-title">{starter.title}</span>
            <span class="module-desc">{starter.subtitle}</span>
          </button>
        ))}
      </div>
    </ModulePage>
  );
}
