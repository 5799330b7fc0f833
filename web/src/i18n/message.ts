import type { TranslateValues } from "./types";

/**
 * Dictionary texts with counts choose a form by the language's plural rules, in the
 * common message syntax: "{count, plural, one {# file} other {# files}}". "#" stands
 * for the number inside a form; forms may hold "{name}" placeholders and further
 * plural blocks. Every other brace is a plain "{name}" placeholder or literal text.
 */
export type PluralCategory = "zero" | "one" | "two" | "few" | "many" | "other";

export interface PluralBlock {
  name: string;
  forms: ReadonlyMap<PluralCategory, readonly MessagePart[]>;
}

export type MessagePart = string | PluralBlock;

const CATEGORIES: readonly string[] = ["zero", "one", "two", "few", "many", "other"];
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const BLOCK_HEAD = /\{\s*([A-Za-z0-9_]+)\s*,\s*plural\s*,/y;
const FORM_HEAD = /\s*([a-z]+)\s*\{/y;
const MAYBE_PLURAL = /\{\s*[A-Za-z0-9_]+\s*,\s*plural\s*,/;

export class MessageError extends Error {}

/** Index just past the brace that closes the one opened before `from`. */
function closingBrace(text: string, from: number): number {
  let depth = 1;
  for (let i = from; i < text.length; i++) {
    if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i;
  }
  throw new MessageError(`unclosed brace in "${text}"`);
}

function parseBlock(text: string, start: number): { block: PluralBlock; end: number } {
  BLOCK_HEAD.lastIndex = start;
  const head = BLOCK_HEAD.exec(text);
  if (!head) throw new MessageError(`bad plural block in "${text}"`);
  const name = head[1] ?? "";
  const forms = new Map<PluralCategory, readonly MessagePart[]>();
  let at = BLOCK_HEAD.lastIndex;
  for (;;) {
    while (/\s/.test(text[at] ?? "")) at++;
    if (at >= text.length) throw new MessageError(`unclosed brace in "${text}"`);
    if (text[at] === "}") break;
    FORM_HEAD.lastIndex = at;
    const form = FORM_HEAD.exec(text);
    const category = form?.[1] ?? "";
    if (!form || !CATEGORIES.includes(category)) throw new MessageError(`bad plural form at ${at} in "${text}"`);
    if (forms.has(category as PluralCategory)) throw new MessageError(`plural form "${category}" twice in "${text}"`);
    const open = FORM_HEAD.lastIndex;
    const close = closingBrace(text, open);
    forms.set(category as PluralCategory, parseMessage(text.slice(open, close)));
    at = close + 1;
  }
  if (!forms.has("other")) throw new MessageError(`plural block "${name}" has no "other" form in "${text}"`);
  return { block: { name, forms }, end: at + 1 };
}

/** Splits a text into literal pieces and plural blocks; throws `MessageError` on a broken block. */
export function parseMessage(text: string): MessagePart[] {
  const parts: MessagePart[] = [];
  let literal = 0;
  for (let i = text.indexOf("{"); i >= 0; i = text.indexOf("{", i + 1)) {
    BLOCK_HEAD.lastIndex = i;
    if (!BLOCK_HEAD.test(text)) continue;
    if (i > literal) parts.push(text.slice(literal, i));
    const { block, end } = parseBlock(text, i);
    parts.push(block);
    literal = end;
    i = end - 1;
  }
  if (literal < text.length) parts.push(text.slice(literal));
  return parts;
}

const parsed = new Map<string, readonly MessagePart[] | null>();

// Dictionary texts are few and fixed, so their parse is kept; a broken block reads as plain text.
function cachedParse(text: string): readonly MessagePart[] | null {
  let parts = parsed.get(text);
  if (parts === undefined) {
    try {
      parts = parseMessage(text);
    } catch {
      parts = null;
    }
    parsed.set(text, parts);
  }
  return parts;
}

const rules = new Map<string, Intl.PluralRules>();

/** The plural category of a number in a language ("other" for what is no finite number). */
export function pluralCategory(language: string, value: unknown): PluralCategory {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return "other";
  let rule = rules.get(language);
  if (!rule) {
    rule = new Intl.PluralRules(language);
    rules.set(language, rule);
  }
  return rule.select(n) as PluralCategory;
}

/** Fills the placeholders whose names the values hold; the others stay as written. */
export function fillPlaceholders(text: string, values?: TranslateValues): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

function render(parts: readonly MessagePart[], language: string, values: TranslateValues | undefined, number?: string): string {
  let out = "";
  for (const part of parts) {
    if (typeof part === "string") {
      out += fillPlaceholders(number === undefined ? part : part.replaceAll("#", number), values);
      continue;
    }
    const has = values !== undefined && Object.prototype.hasOwnProperty.call(values, part.name);
    // Without its value a block shows its general form with the placeholder, like a plain "{name}".
    const category = has ? pluralCategory(language, values[part.name]) : "other";
    const form = part.forms.get(category) ?? part.forms.get("other") ?? [];
    out += render(form, language, values, has ? String(values[part.name]) : `{${part.name}}`);
  }
  return out;
}

/** A dictionary text with its plural forms chosen and its placeholders filled. */
export function formatMessage(text: string, language: string, values?: TranslateValues): string {
  if (!MAYBE_PLURAL.test(text)) return fillPlaceholders(text, values);
  const parts = cachedParse(text);
  return parts ? render(parts, language, values) : fillPlaceholders(text, values);
}

/** Every plural block of a text, nested ones included, in order of appearance. */
export function pluralBlocks(parts: readonly MessagePart[]): PluralBlock[] {
  return parts.flatMap((part) =>
    typeof part === "string" ? [] : [part, ...[...part.forms.values()].flatMap((form) => pluralBlocks(form))],
  );
}

/** The names a text needs from its caller: its placeholders and the names its plural blocks count. */
export function placeholders(text: string): string[] {
  const names: string[] = [];
  const walk = (parts: readonly MessagePart[]) => {
    for (const part of parts) {
      if (typeof part === "string") names.push(...Array.from(part.matchAll(PLACEHOLDER), (m) => m[1] ?? ""));
      else {
        names.push(part.name);
        for (const form of part.forms.values()) walk(form);
      }
    }
  };
  walk(cachedParse(text) ?? [text]);
  return [...new Set(names)];
}
