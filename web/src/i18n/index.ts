export { LANGUAGES, isLanguage, normalizeLanguage, pickLanguage, systemLanguages } from "./languages";
export type { Language } from "./languages";
export { DICTIONARIES, translate } from "./translate";
export { I18nProvider, useI18n } from "./I18nProvider";
export type { I18nValue } from "./I18nProvider";
export type { Dictionary, Translate, TranslateValues } from "./types";
