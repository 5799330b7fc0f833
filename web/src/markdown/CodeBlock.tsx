// Fenced code with its language and a copy button; no highlighting.
import { useEffect, useRef, useState } from "preact/hooks";
import { CheckIcon, CopyIcon } from "../appearance/icons";
import { useI18n } from "../i18n/I18nProvider";

export const COPIED_MS = 1600;

export type CodeBlockProps = { lang: string; text: string };

export function CodeBlock({ lang, text }: CodeBlockProps) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return; // a failed copy shows nothing
    }
    if (timer.current !== null) clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };
  return (
    <div class="code-block">
      <div class="code-block-head">
        <span class="code-block-lang">{lang === "" ? "code" : lang}</span>
        <button type="button" class="code-copy-btn" onClick={() => void copy()}>
          {copied ? <CheckIcon size={13} /> : <CopyIcon size={13} />}
          {copied ? t("chat.copied") : t("chat.copy")}
        </button>
      </div>
      <pre>
        <code data-lang={lang === "" ? undefined : lang}>{text}</code>
      </pre>
    </div>
  );
}
