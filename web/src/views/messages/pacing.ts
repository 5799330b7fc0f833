// A message that grows faster than the window can lay it out (an agent that streams thousands of
// deltas a second) is drawn in steps: each frame adds at most a budget of new characters, and the
// budget follows how long each step's draw and layout take, so that no frame holds the window for
// long whatever the stream's speed. The conversation's state always holds the whole text; only
// drawing waits.
import { useLayoutEffect, useRef, useState } from "preact/hooks";

export const FIRST_BUDGET = 16_384;
export const MIN_BUDGET = 8192;
export const MAX_BUDGET = 262_144;
/** Steps whose draw and layout took less than this let the budget grow; longer ones than `SLOW_STEP_MS` shrink it. */
export const QUICK_STEP_MS = 40;
export const SLOW_STEP_MS = 60;

// A hidden window gets no frames: a timer steps then.
const FALLBACK_MS = 100;

/** Runs `step` once, with the next frame (or after a while without frames); gives the cancel. */
function nextFrame(step: () => void): () => void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    window.cancelAnimationFrame(frame);
    window.clearTimeout(timer);
    step();
  };
  const frame = window.requestAnimationFrame(once);
  const timer = window.setTimeout(once, FALLBACK_MS);
  return () => {
    done = true;
    window.cancelAnimationFrame(frame);
    window.clearTimeout(timer);
  };
}

/** The budget after a step whose draw and layout took `stepMs`. */
export function nextBudget(budget: number, stepMs: number): number {
  if (stepMs > SLOW_STEP_MS) return Math.max(MIN_BUDGET, Math.floor(budget * 0.7));
  if (stepMs < QUICK_STEP_MS) return Math.min(MAX_BUDGET, Math.ceil(budget * 1.25));
  return budget;
}

/**
 * Where to stop showing `text` at most `limit` characters in: after a blank line, else after a
 * line break, when there is one past `from`, so that a step ends between blocks where it can.
 */
function cutAt(text: string, from: number, limit: number): number {
  if (limit >= text.length) return text.length;
  const blank = text.lastIndexOf("\n\n", limit - 2);
  const lineEnd = text.lastIndexOf("\n", limit - 1);
  let cut = blank >= from ? blank + 2 : lineEnd >= from ? lineEnd + 1 : limit;
  // Never between the halves of a surrogate pair.
  const code = text.charCodeAt(cut - 1);
  if (cut > from && code >= 0xd800 && code <= 0xdbff) cut -= 1;
  return cut;
}

/**
 * One step: what to show of each text, given what was shown. A text that does not continue what
 * was shown is shown whole; new characters are shown in order, texts first to last, up to the
 * budget in all.
 */
export function paceTexts(shown: readonly string[], texts: readonly string[], budget: number): string[] {
  let left = budget;
  return texts.map((text, i) => {
    const before = shown[i] ?? "";
    if (!text.startsWith(before)) return text;
    if (text.length - before.length <= left) {
      left -= text.length - before.length;
      return text;
    }
    const cut = cutAt(text, before.length, before.length + left);
    left = 0;
    return text.slice(0, cut);
  });
}

/**
 * The texts to draw now. At the first draw, texts of a finished message are drawn whole and those
 * of a live one are paced from the start, as all later growth is. Growth within the budget is drawn
 * at once; more waits, and while any text is behind, the view steps on with each frame (draws in
 * between, on new events, keep what is shown) and `behind` is true. `onStep` runs after each step.
 */
export function usePacedTexts(texts: readonly string[], live: boolean, onStep?: () => void): { shown: string[]; behind: boolean } {
  const [, redraw] = useState(0);
  const state = useRef({ shown: null as string[] | null, budget: FIRST_BUDGET, behind: false, due: false });
  const pace = state.current;
  const began = performance.now();
  let shown: string[];
  let stepped = false;
  if (pace.shown === null && !live) shown = [...texts];
  else {
    stepped = !pace.behind || pace.due;
    shown = paceTexts(pace.shown ?? [], texts, stepped ? pace.budget : 0);
  }
  const behind = shown.some((text, i) => text !== texts[i]);
  const paced = stepped && (behind || pace.behind);
  pace.shown = shown;
  pace.behind = behind;
  pace.due = false;

  const onStepNow = useRef(onStep);
  onStepNow.current = onStep;
  useLayoutEffect(() => {
    if (!paced) return;
    onStepNow.current?.();
    // The draw and, when the list follows the end, the layout it forced.
    pace.budget = nextBudget(pace.budget, performance.now() - began);
  });
  useLayoutEffect(() => {
    if (!behind) return;
    return nextFrame(() => {
      pace.due = true;
      redraw((n) => n + 1);
    });
  });
  return { shown, behind };
}
