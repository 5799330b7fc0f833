import { useCallback, useLayoutEffect, useState } from "preact/hooks";
import { readTheme, readUiPrefs, mergeUiPrefs, type Theme, type UiPrefs } from "./prefs";
import { STORAGE_KEYS, writeStored, writeText } from "./storage";

/** The look attributes of the root element for a set of preferences. */
export function uiPrefsAttributes(prefs: UiPrefs): Record<string, string> {
  return {
    "data-palette": prefs.palette,
    "data-font": prefs.fontStyle,
    "data-size": prefs.textSize,
    "data-width": prefs.contentWidth,
    "data-blur": prefs.blurEffects ? "on" : "off",
  };
}

function setAttributes(attributes: Record<string, string>, element: HTMLElement): void {
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
}

const rootElement = () => document.documentElement;

export function applyTheme(theme: Theme, element: HTMLElement = rootElement()): void {
  element.setAttribute("data-theme", theme);
}

export function applyUiPrefs(prefs: UiPrefs, element: HTMLElement = rootElement()): void {
  setAttributes(uiPrefsAttributes(prefs), element);
}

export function applyLanguage(language: string, element: HTMLElement = rootElement()): void {
  element.setAttribute("lang", language);
}

export interface Appearance {
  theme: Theme;
  uiPrefs: UiPrefs;
  onTheme: (theme: Theme) => void;
  onUiPrefs: (part: Partial<UiPrefs>) => void;
}

/**
 * The root's theme and look preferences: read from storage before the first drawing, applied to the
 * root element and stored again whenever they change (and once at start).
 */
export function useAppearance(): Appearance {
  const [theme, setTheme] = useState<Theme>(() => readTheme());
  const [uiPrefs, setUiPrefs] = useState<UiPrefs>(() => readUiPrefs());

  useLayoutEffect(() => {
    applyTheme(theme);
    writeText(STORAGE_KEYS.theme, theme);
  }, [theme]);

  useLayoutEffect(() => {
    applyUiPrefs(uiPrefs);
    writeStored(STORAGE_KEYS.uiPrefs, uiPrefs);
  }, [uiPrefs]);

  const onUiPrefs = useCallback((part: Partial<UiPrefs>) => setUiPrefs((current) => mergeUiPrefs(current, part)), []);
  return { theme, uiPrefs, onTheme: setTheme, onUiPrefs };
}

/** Keeps the root element's lang attribute on the interface language. */
export function useDocumentLanguage(language: string): void {
  useLayoutEffect(() => applyLanguage(language), [language]);
}
