/** One language's texts, by dotted key. */
export type Dictionary = Readonly<Record<string, string>>;

/** Values for the "{name}" placeholders of a text. */
export type TranslateValues = Readonly<Record<string, unknown>>;

export type Translate = (key: string, values?: TranslateValues) => string;
