import { describe, expect, it } from "vitest";
import { MAX_BUDGET, MIN_BUDGET, nextBudget, paceTexts, QUICK_STEP_MS, SLOW_STEP_MS } from "./pacing";

describe("a paced step", () => {
  it.each([
    ["growth within the budget shows at once", ["ab"], ["abcdef"], 10, ["abcdef"]],
    ["a new text is paced from its start", [], ["abcdef"], 4, ["abcd"]],
    ["more than the budget stops after a blank line", ["x"], ["x one\n\ntwo\nthree"], 14, ["x one\n\n"]],
    ["without a blank line, after a line break", ["x"], ["x one\ntwo three"], 12, ["x one\n"]],
    ["without a line break, at the budget", ["x"], ["x one two"], 3, ["x on"]],
    ["a break before what was shown does not count", ["a\n\nbc"], ["a\n\nbcdefgh"], 3, ["a\n\nbcdef"]],
    ["a text that does not continue is shown whole", ["abc"], ["xyz and more"], 2, ["xyz and more"]],
    ["the budget is spent on the texts in order", ["a", "b"], ["a123", "b456"], 4, ["a123", "b4"]],
    ["a spent budget leaves later texts as they were", ["a", "b"], ["a12345", "b456"], 2, ["a12", "b"]],
    ["a zero budget keeps what was shown", ["a"], ["a123"], 0, ["a"]],
    ["a surrogate pair is never split", ["x"], ["x\u{1F600}yz"], 1, ["x"]],
  ])("%s", (_name, shown, texts, budget, expected) => {
    const next = paceTexts(shown, texts, budget);
    expect(next).toEqual(expected);
    next.forEach((text, i) => expect(texts[i]?.startsWith(text)).toBe(true));
  });
});

describe("the budget", () => {
  it.each([
    ["grows after a quick step", 16384, QUICK_STEP_MS - 1, 20480],
    ["stays after a step in the band", 16384, (QUICK_STEP_MS + SLOW_STEP_MS) / 2, 16384],
    ["shrinks after a slow step", 16384, SLOW_STEP_MS + 1, 11468],
    ["never falls below its floor", MIN_BUDGET, 1000, MIN_BUDGET],
    ["never grows past its ceiling", MAX_BUDGET, 0, MAX_BUDGET],
  ])("%s", (_name, budget, stepMs, expected) => {
    expect(nextBudget(budget, stepMs)).toBe(expected);
  });
});
