import { describe, expect, it } from "vitest";
import { SHORTCUT_KEYS, platformKeys, shortcutText } from "./shortcuts";

describe("shortcutText", () => {
  const cases: [string, readonly string[], string, string][] = [
    ["Linux", SHORTCUT_KEYS.search, "Linux x86_64", "Ctrl+K"],
    ["Windows", SHORTCUT_KEYS.search, "Win32", "Ctrl+K"],
    ["a Mac", SHORTCUT_KEYS.search, "MacIntel", "⌘K"],
    ["keys without Ctrl on a Mac", SHORTCUT_KEYS.plan, "MacIntel", "ShiftTab"],
  ];
  for (const [what, keys, platform, text] of cases) it(what, () => expect(shortcutText(keys, platform)).toBe(text));

  it("names the modifier per key for the settings list", () => {
    expect(platformKeys(SHORTCUT_KEYS.back, "Linux x86_64")).toEqual(["Ctrl", "["]);
    expect(platformKeys(SHORTCUT_KEYS.back, "MacIntel")).toEqual(["⌘", "["]);
  });
});
