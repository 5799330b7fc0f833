// How the shell draws after a conversation changed: soon after a quiet spell, and at most once a
// frame while changes keep coming, so that a stream of thousands of agent events a second costs
// one draw per frame rather than one per event and the window keeps painting. "Soon" is once the
// task that made the change is done with its other changes: a batch of a thousand events draws
// once with all of them, instead of at once and again at the next frame with nothing new.

export const FRAME_MS = 16;
// A hidden window gets no frames: a timer draws then.
const FALLBACK_MS = 100;

export function drawThrottle(
  draw: () => void,
  nextFrame: (run: () => void) => void = (run) => void requestAnimationFrame(() => run()),
  now: () => number = () => performance.now(),
  soon: (run: () => void) => void = queueMicrotask,
): () => void {
  let last = -Infinity;
  let waiting = false;
  const run = () => {
    waiting = false;
    last = now();
    draw();
  };
  return () => {
    if (waiting) return;
    waiting = true;
    if (now() - last >= FRAME_MS) return soon(run);
    let ran = false;
    const once = () => {
      if (ran) return;
      ran = true;
      run();
    };
    nextFrame(once);
    setTimeout(once, FALLBACK_MS);
  };
}
