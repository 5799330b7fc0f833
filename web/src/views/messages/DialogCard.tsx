import { useEffect, useRef, useState } from "preact/hooks";
import type { DialogRequest, PermissionMeta, QuestionMeta } from "../../chat/types";
import { CheckIcon, QuestionIcon, ShieldIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";
import {
  dialogEscapeApplies,
  isWarningReason,
  permissionHeadingKey,
  questionAnswer,
  splitDialogTitle,
  type DialogAnswer,
} from "./dialogs";

export interface DialogCardProps {
  dialog: DialogRequest;
  first: boolean;
  onAnswer: (dialogId: string, answer: DialogAnswer) => void;
}

type Answer = (answer: DialogAnswer) => void;

function QuestionBody({ meta, answer }: { meta: QuestionMeta; answer: Answer }) {
  const { t } = useI18n();
  const [selected, setSelected] = useState<string[]>([]);
  const [custom, setCustom] = useState("");
  const canSubmit = (meta.multiple && selected.length > 0) || custom.trim() !== "";
  const submit = () => {
    if (canSubmit) answer({ value: questionAnswer(meta.multiple ? selected : [], custom) });
  };
  const pick = (label: string) => {
    if (!meta.multiple) answer({ value: questionAnswer([label], "") });
    else setSelected((s) => (s.includes(label) ? s.filter((l) => l !== label) : [...s, label]));
  };
  const submitLabel = meta.multiple ? t("question.confirm") : meta.custom ? t("question.send") : null;
  return (
    <>
      <div class="question-head">
        <span class="question-icon"><QuestionIcon /></span>
        <span class="question-text">{meta.header}</span>
        {meta.total > 1 && (
          <span class="question-progress">{t("question.progress", { index: meta.index, total: meta.total })}</span>
        )}
      </div>
      <div class="question-message">{meta.question}</div>
      <form
        class="question-form"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        {meta.multiple && <div class="question-hint">{t("question.multiple")}</div>}
        <div class="question-options">
          {meta.options.map((option) => {
            const on = selected.includes(option.label);
            return (
              <button
                key={option.label}
                type="button"
                class={on ? "question-option question-option-on" : "question-option"}
                aria-pressed={meta.multiple ? on : undefined}
                role={meta.multiple ? "checkbox" : undefined}
                aria-checked={meta.multiple ? on : undefined}
                onClick={() => pick(option.label)}
              >
                <span class="question-check">{on && <CheckIcon size={12} />}</span>
                <span class="question-option-text">
                  <span class="question-option-label">{option.label}</span>
                  {option.description && <span class="question-option-desc">{option.description}</span>}
                </span>
              </button>
            );
          })}
        </div>
        {meta.custom && (
          <input
            class="field question-custom"
            type="text"
            value={custom}
            placeholder={t("question.customPlaceholder")}
            aria-label={t("question.other")}
            onInput={(e) => setCustom(e.currentTarget.value)}
          />
        )}
        <div class="question-actions">
          <button type="button" class="btn" onClick={() => answer({ cancelled: true })}>
            {t("dialog.dismiss")}
          </button>
          {submitLabel !== null && (
            <button type="submit" class="btn btn-primary" disabled={!canSubmit}>
              {submitLabel}
            </button>
          )}
        </div>
      </form>
    </>
  );
}

function PermissionBody({ meta, answer }: { meta: PermissionMeta; answer: Answer }) {
  const { t } = useI18n();
  const warn = isWarningReason(meta.why);
  const session = meta.choices.session;
  return (
    <>
      <div class="question-head">
        <span class="question-icon"><ShieldIcon /></span>
        <span class="question-text">{t(permissionHeadingKey(meta.why))}</span>
      </div>
      <div class="question-call-label" aria-hidden="true">{t("permission.target")}</div>
      <code class="question-call" aria-label={t("permission.target")}>{meta.call}</code>
      <div class="question-form">
        <div class="question-actions">
          <button type="button" class="btn btn-primary" onClick={() => answer({ value: meta.choices.once })}>
            {t("permission.allowOnce")}
          </button>
          {session !== undefined && (
            <button type="button" class="btn" onClick={() => answer({ value: session })}>
              {t("permission.allowSession")}
            </button>
          )}
          <button type="button" class={warn ? "btn btn-danger" : "btn"} onClick={() => answer({ value: meta.choices.deny })}>
            {t("permission.deny")}
          </button>
        </div>
      </div>
    </>
  );
}

function ExtensionBody({ dialog, answer }: { dialog: DialogRequest; answer: Answer }) {
  const { t } = useI18n();
  const [text, setText] = useState(dialog.prefill ?? "");
  const { heading, detail } = splitDialogTitle(dialog.title);
  const textEntry = dialog.method === "input" || dialog.method === "editor";
  return (
    <>
      <div class="question-head">
        <span class="question-icon"><QuestionIcon /></span>
        <span class="question-text">{heading}</span>
      </div>
      {detail !== "" && <pre class="question-call">{detail}</pre>}
      {dialog.message !== undefined && <div class="question-message">{dialog.message}</div>}
      <form
        class="question-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (textEntry) answer({ value: text });
        }}
      >
        {dialog.method === "select" && (
          <div class="question-actions-stack">
            {(dialog.options ?? []).map((option, i) => (
              <button
                key={`${i}-${option}`}
                type="button"
                class={i === 0 ? "btn btn-primary" : "btn"}
                onClick={() => answer({ value: option })}
              >
                {option}
              </button>
            ))}
          </div>
        )}
        {dialog.method === "confirm" && (
          <div class="question-actions">
            <button type="button" class="btn" onClick={() => answer({ confirmed: false })}>
              {t("dialog.no")}
            </button>
            <button type="button" class="btn btn-primary" onClick={() => answer({ confirmed: true })}>
              {t("dialog.yes")}
            </button>
          </div>
        )}
        {dialog.method === "input" && (
          <input
            class="field"
            type="text"
            value={text}
            placeholder={dialog.placeholder}
            aria-label={heading}
            onInput={(e) => setText(e.currentTarget.value)}
          />
        )}
        {dialog.method === "editor" && (
          <textarea
            class="field"
            rows={6}
            value={text}
            aria-label={heading}
            onInput={(e) => setText(e.currentTarget.value)}
          />
        )}
        {textEntry && (
          <div class="question-actions">
            <button type="button" class="btn" onClick={() => answer({ cancelled: true })}>
              {t("dialog.dismiss")}
            </button>
            <button type="submit" class="btn btn-primary">{t("dialog.ok")}</button>
          </div>
        )}
      </form>
    </>
  );
}

export function DialogCard({ dialog, first, onAnswer }: DialogCardProps) {
  const card = useRef<HTMLDivElement>(null);
  const latest = useRef({ dialog, first, onAnswer });
  latest.current = { dialog, first, onAnswer };

  useEffect(() => {
    card.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [dialog.id]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      const { dialog: d, first: f, onAnswer: answer } = latest.current;
      if (!dialogEscapeApplies(card.current, f)) return;
      e.preventDefault();
      answer(d.id, { cancelled: true });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const answer: Answer = (a) => onAnswer(dialog.id, a);
  const warn = dialog.permission !== undefined && isWarningReason(dialog.permission.why);
  return (
    <div ref={card} class={warn ? "question-card question-card-warn" : "question-card"} role="group">
      {dialog.question !== undefined ? (
        <QuestionBody key={dialog.id} meta={dialog.question} answer={answer} />
      ) : dialog.permission !== undefined ? (
        <PermissionBody meta={dialog.permission} answer={answer} />
      ) : (
        <ExtensionBody key={dialog.id} dialog={dialog} answer={answer} />
      )}
    </div>
  );
}
