import { createContext, type ComponentChildren } from "preact";
import { useContext, useMemo } from "preact/hooks";
import type { Language } from "./languages";
import { translate } from "./translate";
import type { Translate } from "./types";

export interface I18nValue {
  language: Language;
  t: Translate;
}

// Outside a provider the lookup shows the key itself, which makes a missing provider obvious.
const I18nContext = createContext<I18nValue>({
  language: "en",
  t: (key) => key,
});

export function I18nProvider(props: { language: Language; children?: ComponentChildren }) {
  const { language } = props;
  const value = useMemo<I18nValue>(
    () => ({ language, t: (key, values) => translate(language, key, values) }),
    [language],
  );
  return <I18nContext.Provider value={value}>{props.children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  return useContext(I18nContext);
}
