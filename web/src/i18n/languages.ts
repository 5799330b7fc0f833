/** The interface languages, in the order of the language menu. */
export const LANGUAGES = [
  { tag: "en", name: "English" },
  { tag: "tr", name: "Türkçe" },
  { tag: "de", name: "Deutsch" },
  { tag: "es", name: "Español" },
  { tag: "fr", name: "Français" },
  { tag: "pt-BR", name: "Português (Brasil)" },
] as const;

export type Language = (typeof LANGUAGES)[number]["tag"];

const TAGS: readonly Language[] = LANGUAGES.map((l) => l.tag);

function supported(text: string): Language | undefined {
  return TAGS.find((tag) => tag.toLowerCase() === text);
}

/** Maps a language tag such as "en-US", "pt_PT" or "PT-br" to a supported tag, if any. */
export function normalizeLanguage(tag: string | null | undefined): Language | undefined {
  if (!tag) return undefined;
  const text = tag.replace(/_/g, "-").toLowerCase();
  const exact = supported(text);
  if (exact) return exact;
  const base = text.split("-")[0] ?? "";
  if (base === "pt") return "pt-BR";
  return supported(base);
}

export function isLanguage(value: unknown): value is Language {
  return typeof value === "string" && (TAGS as readonly string[]).includes(value);
}

/** The explicit choice when it is supported, else the first supported preferred language, else English. */
export function pickLanguage(
  explicit: string | null | undefined,
  preferred: readonly (string | null | undefined)[] = [],
): Language {
  for (const tag of [explicit, ...preferred]) {
    const language = normalizeLanguage(tag);
    if (language) return language;
  }
  return "en";
}

/** The system's preferred languages as the page sees them. */
export function systemLanguages(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length > 0) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}
