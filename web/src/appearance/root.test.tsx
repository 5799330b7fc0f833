import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { STORAGE_KEYS } from "./storage";
import { useAppearance, useDocumentLanguage, type Appearance } from "./root";
import { fileBadge } from "./FileBadge";

afterEach(cleanup);

let appearance: Appearance | undefined;
function Root(props: { language: string }) {
  appearance = useAppearance();
  useDocumentLanguage(props.language);
  return null;
}

const html = () => document.documentElement;
const attrs = () =>
  Object.fromEntries(["lang", "data-theme", "data-palette", "data-font", "data-size", "data-width", "data-blur"].map((n) => [n, html().getAttribute(n)]));

describe("useAppearance", () => {
  beforeEach(() => localStorage.clear());

  it("applies stored values, fills the defaults and stores the whole object at start", () => {
    localStorage.setItem(STORAGE_KEYS.theme, "dark");
    localStorage.setItem(STORAGE_KEYS.uiPrefs, '{"palette":"mint"}');
    render(<Root language="de" />);
    expect(attrs()).toEqual({
      lang: "de",
      "data-theme": "dark",
      "data-palette": "mint",
      "data-font": "sans",
      "data-size": "medium",
      "data-width": "standard",
      "data-blur": "on",
    });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.uiPrefs) ?? "")).toEqual({
      palette: "mint",
      fontStyle: "sans",
      textSize: "medium",
      contentWidth: "standard",
      blurEffects: true,
      sendKey: "enter",
    });
  });

  it("lays a change over the current values and writes it back", () => {
    render(<Root language="en" />);
    act(() => appearance?.onUiPrefs({ blurEffects: false, contentWidth: "wide" }));
    act(() => appearance?.onUiPrefs({ fontStyle: "serif" }));
    act(() => appearance?.onTheme("system"));
    expect(attrs()).toMatchObject({ "data-blur": "off", "data-width": "wide", "data-font": "serif", "data-theme": "system" });
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("system");
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.uiPrefs) ?? "")).toMatchObject({ blurEffects: false, contentWidth: "wide", fontStyle: "serif" });
  });
});

describe("fileBadge", () => {
  it.each([
    ["md", "M↓", "md"],
    [".txt", "TXT", "md"],
    ["tsx", "TSX", "code"],
    ["Js", "JS", "code"],
    ["json", "JSO", "generic"],
    ["", "DOC", "generic"],
    [undefined, "DOC", "generic"],
  ])("%s shows %s as %s", (ext, label, kind) => {
    expect(fileBadge(ext)).toEqual({ label, kind });
  });
});
