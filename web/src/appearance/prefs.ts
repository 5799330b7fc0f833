import { STORAGE_KEYS, readStored, readText, type KeyValueStore } from "./storage";

export type Theme = "light" | "dark" | "system";
export type WorkMode = "coding" | "cowork";
export type Palette = "forest" | "mint" | "bee" | "parchment";
export type FontStyle = "sans" | "serif" | "mono";
export type TextSize = "small" | "medium" | "large";
export type ContentWidth = "compact" | "standard" | "wide";
export type SendKey = "enter" | "ctrl-enter";

// A stored value the page does not know is kept as it is: the style sheet then draws its default.
type Open<T extends string> = T | (string & {});

export interface UiPrefs {
  palette: Open<Palette>;
  fontStyle: Open<FontStyle>;
  textSize: Open<TextSize>;
  contentWidth: Open<ContentWidth>;
  blurEffects: boolean;
  sendKey: Open<SendKey>;
}

export const PALETTES: readonly Palette[] = ["forest", "mint", "bee", "parchment"];
export const FONT_STYLES: readonly FontStyle[] = ["sans", "serif", "mono"];
export const TEXT_SIZES: readonly TextSize[] = ["small", "medium", "large"];
export const CONTENT_WIDTHS: readonly ContentWidth[] = ["compact", "standard", "wide"];
export const THEMES: readonly Theme[] = ["light", "dark", "system"];

export const DEFAULT_UI_PREFS: Readonly<UiPrefs> = {
  palette: "forest",
  fontStyle: "sans",
  textSize: "medium",
  contentWidth: "standard",
  blurEffects: true,
  sendKey: "enter",
};

export function parseTheme(text: string | null): Theme {
  return text === "dark" || text === "system" ? text : "light";
}

export function parseMode(text: string | null): WorkMode {
  return text === "cowork" ? "cowork" : "coding";
}

export const readTheme = (storage?: KeyValueStore | null): Theme => parseTheme(readText(STORAGE_KEYS.theme, storage));
export const readMode = (storage?: KeyValueStore | null): WorkMode => parseMode(readText(STORAGE_KEYS.mode, storage));

/** Lays the readable fields of a stored object over the defaults; a field of the wrong type keeps its default. */
export function mergeUiPrefs(base: UiPrefs, part: Readonly<Record<string, unknown>>): UiPrefs {
  const text = (name: "palette" | "fontStyle" | "textSize" | "contentWidth" | "sendKey") => {
    const value = part[name];
    return typeof value === "string" ? value : base[name];
  };
  return {
    palette: text("palette"),
    fontStyle: text("fontStyle"),
    textSize: text("textSize"),
    contentWidth: text("contentWidth"),
    blurEffects: typeof part.blurEffects === "boolean" ? part.blurEffects : base.blurEffects,
    sendKey: text("sendKey"),
  };
}

export function readUiPrefs(storage?: KeyValueStore | null): UiPrefs {
  const stored = readStored<Record<string, unknown>>(STORAGE_KEYS.uiPrefs, {}, storage);
  return mergeUiPrefs({ ...DEFAULT_UI_PREFS }, stored);
}
