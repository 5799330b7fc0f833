import { describe, expect, it } from "vitest";
import { placeInWindow, type Box } from "./placement";

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });
const WINDOW = box(0, 0, 820, 560);

describe("placeInWindow", () => {
  const cases: [string, Box, Box | null, Box, { x: number; y: number }][] = [
    ["a box inside stays", box(100, 100, 200, 100), null, WINDOW, { x: 0, y: 0 }],
    // A menu that opens below a button near the bottom opens above it instead.
    ["opens above its anchor when the bottom has no room", box(500, 430, 320, 230), box(500, 400, 120, 28), WINDOW, { x: -4, y: -266 }],
    ["opens below its anchor when the top has no room", box(10, -200, 200, 190), box(10, 20, 40, 28), WINDOW, { x: 0, y: 254 }],
    // No room on either side: moved just inside the bottom edge.
    ["shifts up when neither side has room", box(10, 300, 200, 400), box(10, 280, 40, 20), WINDOW, { x: 0, y: -144 }],
    ["shifts left off the right edge", box(700, 10, 300, 100), null, WINDOW, { x: -184, y: 0 }],
    ["keeps the start of a box wider than the window", box(-50, 10, 1000, 100), null, WINDOW, { x: 54, y: 0 }],
    ["keeps inside a card that clips it", box(505, 391, 320, 100), null, box(256, 38, 556, 514), { x: -17, y: 0 }],
  ];
  for (const [what, b, anchor, bounds, expected] of cases) {
    it(what, () => expect(placeInWindow(b, anchor, bounds)).toEqual(expected));
  }
});
