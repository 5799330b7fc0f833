// Keyboard shortcuts as the platform writes them: "Ctrl+K" on Linux and Windows, "⌘K" on a Mac.

export const SHORTCUT_KEYS = {
  settings: ["Ctrl", ","],
  search: ["Ctrl", "K"],
  plan: ["Shift", "Tab"],
  back: ["Ctrl", "["],
  forward: ["Ctrl", "]"],
} as const;

const isMac = (platform: string) => /^mac/i.test(platform);

/** The keys with the platform's own name for the primary modifier. */
export function platformKeys(keys: readonly string[], platform = navigator.platform): string[] {
  return keys.map((key) => (key === "Ctrl" && isMac(platform) ? "⌘" : key));
}

/** The shortcut as one text, the way the platform's own menus show it. */
export function shortcutText(keys: readonly string[], platform = navigator.platform): string {
  return platformKeys(keys, platform).join(isMac(platform) ? "" : "+");
}
