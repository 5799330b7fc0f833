import { afterEach, describe, expect, it, vi } from "vitest";
import { drawThrottle } from "./drawThrottle";

afterEach(() => vi.useRealTimers());

describe("the shell's draws", () => {
  it("draw once a task's changes are in after a quiet spell, and once a frame while changes keep coming", () => {
    vi.useFakeTimers();
    let clock = 0;
    const frames: (() => void)[] = [];
    const soon: (() => void)[] = [];
    const draw = vi.fn();
    const change = drawThrottle(draw, (run) => frames.push(run), () => clock, (run) => soon.push(run));
    // A task's burst (a batch of events): one draw after it, and none waits for the next frame.
    for (let i = 0; i < 500; i += 1) change();
    expect(draw).toHaveBeenCalledTimes(0);
    soon.splice(0).forEach((run) => run());
    expect(draw).toHaveBeenCalledTimes(1);
    expect(frames).toHaveLength(0);
    // Changes within the frame after it: one draw, on the next frame.
    clock = 5;
    for (let i = 0; i < 500; i += 1) change();
    expect(soon).toHaveLength(0);
    expect(draw).toHaveBeenCalledTimes(1);
    clock = 16;
    frames.shift()?.();
    expect(draw).toHaveBeenCalledTimes(2);
    // The timer of the same wait draws nothing more.
    vi.advanceTimersByTime(200);
    expect(draw).toHaveBeenCalledTimes(2);
    // Without frames (a hidden window) the timer draws.
    change();
    vi.advanceTimersByTime(100);
    expect(draw).toHaveBeenCalledTimes(3);
    clock = 1000;
    change();
    soon.splice(0).forEach((run) => run());
    expect(draw).toHaveBeenCalledTimes(4);
  });
});
