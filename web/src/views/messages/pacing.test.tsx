import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FRAME_MS, MAX_PACE, MAX_STEP_WAIT_MS, MIN_PACE, nextPace, paceTexts, STEP_MS, stepBudget, usePacedTexts } from "./pacing";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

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

describe("the pace", () => {
  it.each([
    ["fits the step's cost into the step time", 200, 4000, STEP_MS * 2, 100],
    ["falls at once after a slow step, to its floor at most", 200, 16384, STEP_MS * 8, MIN_PACE],
    ["grows by at most half after a quick step", 100, 4096, 1, 150],
    ["stays when the step added too little to tell", 100, 100, 500, 100],
    ["never grows past its ceiling", MAX_PACE, 100_000, 0, MAX_PACE],
    ["stays when the step's time is no number", 100, 4096, Number.NaN, 100],
  ])("%s", (_name, pace, added, stepMs, expected) => {
    expect(nextPace(pace, added, stepMs)).toBe(expected);
  });

  it.each([
    ["a step a frame after the last adds a frame's worth", 100, FRAME_MS, 100 * FRAME_MS],
    ["a step after a slow frame adds more", 100, 70, 7000],
    ["a step right after another adds at least a frame's worth", 100, 0, 100 * FRAME_MS],
    ["a step after a pause adds a few frames' worth at most", 100, 60_000, 100 * MAX_STEP_WAIT_MS],
  ])("%s", (_name, pace, waitedMs, expected) => {
    expect(stepBudget(pace, waitedMs)).toBe(expected);
  });
});

describe("a burst after a quiet spell", () => {
  function Shown({ text }: { text: string }) {
    const { shown } = usePacedTexts([text], true);
    return <p>{shown[0]}</p>;
  }

  it.each([
    ["the first text of a message that started empty", ""],
    ["more text after all of it was shown", "An answer so far.\n\n"],
  ])("starts with one frame's worth: %s", (_name, before) => {
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const view = render(<Shown text={before} />);
    expect(view.container.textContent).toBe(before);
    now += 5 * MAX_STEP_WAIT_MS;
    const burst = "word word word word\n".repeat(2000);
    view.rerender(<Shown text={before + burst} />);
    const added = (view.container.textContent?.length ?? 0) - before.length;
    expect(added).toBeGreaterThan(0);
    expect(added).toBeLessThanOrEqual(MIN_PACE * FRAME_MS);
  });
});

describe("a stream in a hidden window", () => {
  function Shown({ text }: { text: string }) {
    const { shown } = usePacedTexts([text], true);
    return <p>{shown[0]}</p>;
  }

  it("keeps growing while events come faster than the fallback timer", () => {
    vi.useFakeTimers();
    // A hidden window gets no frames.
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const line = "word ".repeat(20) + "\n";
    let text = line;
    const view = render(<Shown text={text} />);
    const lengths: number[] = [];
    for (let event = 0; event < 40; event += 1) {
      act(() => void vi.advanceTimersByTime(30));
      text += line.repeat(50);
      view.rerender(<Shown text={text} />);
      lengths.push(view.container.textContent?.length ?? 0);
    }
    // Drawn text grows while the events still come, not only once they stop.
    expect(lengths[lengths.length - 1]).toBeGreaterThan(lengths[0]! + 5 * MIN_PACE * FRAME_MS);
    act(() => void vi.advanceTimersByTime(60_000));
    expect(view.container.textContent).toBe(text);
  });
});
