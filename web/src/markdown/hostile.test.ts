import { describe, expect, it } from "vitest";
import { HOSTILE, parseAndDetect } from "./testing/hostile";

// Not a benchmark (that is bench/web): a bound so generous that only a return to
// quadratic time on 100 KB of one pattern can break it.
const BOUND_MS = 1500;

describe("hostile agent text", () => {
  it.each(HOSTILE)("parses 100 KB of %s within the bound", (_name, make) => {
    const text = make(100 * 1024);
    const begin = performance.now();
    parseAndDetect(text);
    expect(performance.now() - begin).toBeLessThan(BOUND_MS);
  });
});
