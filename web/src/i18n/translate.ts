import type { Dictionary, TranslateValues } from "./types";
import { formatMessage } from "./message";
import type { Language } from "./languages";
import { en } from "./dictionaries/en";
import { tr } from "./dictionaries/tr";
import { de } from "./dictionaries/de";
import { es } from "./dictionaries/es";
import { fr } from "./dictionaries/fr";
import { ptBR } from "./dictionaries/pt-BR";

export const DICTIONARIES: Readonly<Record<Language, Dictionary>> = {
  en,
  tr,
  de,
  es,
  fr,
  "pt-BR": ptBR,
};

// Own-property lookups only: a key such as "constructor" must not reach Object.prototype.
function entry(dictionary: Dictionary | undefined, key: string): string | undefined {
  if (!dictionary || !Object.prototype.hasOwnProperty.call(dictionary, key)) return undefined;
  return dictionary[key];
}

/** The text of a key in a language, falling back to English and then to the key itself. */
export function translate(language: string, key: string, values?: TranslateValues): string {
  const own = Object.prototype.hasOwnProperty.call(DICTIONARIES, language)
    ? entry(DICTIONARIES[language as Language], key)
    : undefined;
  // A text that falls back to English takes the English plural rules with it.
  if (own !== undefined) return formatMessage(own, language, values);
  return formatMessage(entry(en, key) ?? key, "en", values);
}

export { fillPlaceholders, placeholders } from "./message";
