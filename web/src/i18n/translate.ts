import type { Dictionary, TranslateValues } from "./types";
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

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

// Own-property lookups only: a key such as "constructor" must not reach Object.prototype.
function entry(dictionary: Dictionary | undefined, key: string): string | undefined {
  if (!dictionary || !Object.prototype.hasOwnProperty.call(dictionary, key)) return undefined;
  return dictionary[key];
}

/** The names of the placeholders of a text, in order of appearance. */
export function placeholders(text: string): string[] {
  return Array.from(text.matchAll(PLACEHOLDER), (m) => m[1] ?? "");
}

/** Fills the placeholders whose names the values hold; the others stay as written. */
export function fillPlaceholders(text: string, values?: TranslateValues): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** The text of a key in a language, falling back to English and then to the key itself. */
export function translate(language: string, key: string, values?: TranslateValues): string {
  const own = Object.prototype.hasOwnProperty.call(DICTIONARIES, language)
    ? entry(DICTIONARIES[language as Language], key)
    : undefined;
  const text = own ?? entry(en, key) ?? key;
  return fillPlaceholders(text, values);
}
