import { describe, expect, it } from "vitest";
import { ROOM_FOR_ALL, sidebarShown } from "./useSidebarRoom";

describe("sidebarShown", () => {
  const cases: [string, boolean, boolean, number, boolean][] = [
    ["the default window with the panel open", true, true, 1180, true],
    ["the smallest window without the panel", true, false, 820, true],
    ["the smallest window with the panel open: the sidebar steps aside", true, true, 820, false],
    ["just wide enough for all three", true, true, ROOM_FOR_ALL, true],
    ["one pixel short", true, true, ROOM_FOR_ALL - 1, false],
    ["collapsed by the user stays collapsed", false, false, 1600, false],
  ];
  for (const [what, wanted, panelOpen, width, shown] of cases) {
    it(what, () => expect(sidebarShown(wanted, panelOpen, width)).toBe(shown));
  }
});
