// A message that grows faster than the window can lay it out (an agent that streams thousands of
// deltas a second) is drawn in steps at a pace in characters per millisecond: each draw adds what
// the pace allows for the time since the last step, so a slow frame is followed by a larger step
// and the text is drawn at the pace whatever the window's frame rate. The pace follows what each
// step's draw and layout cost, so that a frame stays short, but never falls below a floor, so that
// a long answer is drawn in about the same time in a long conversation, whose frames cost more,
// as in a short one. The conversation's state always holds the whole text; only drawing waits.
import { useLayoutEffect, useRef, useState } from "preact/hooks";

/** Characters per millisecond: the first pace and its floor, about 72 KB a second. */
export const MIN_PACE = 72;
export const MAX_PACE = 1024;
/**
 * What one step's draw and layout may take, so that with the rest of a frame (the events that
 * came in, style and paint) a frame takes about 50 ms at most.
 */
export const STEP_MS = 20;
/** The time a step draws for: at least a frame's, at most a few frames' after a pause. */
export const FRAME_MS = 16;
export const MAX_STEP_WAIT_MS = 100;
// Fewer characters than this tell too little about what a character costs.
const MEASURED_CHARS = 256;
// How far one step lets the pace grow.
const GROWTH = 1.5;

/** How many characters a step may add, at `pace`, `waitedMs` after the last one. */
export function stepBudget(pace: number, waitedMs: number): number {
  return Math.round(pace * Math.min(MAX_STEP_WAIT_MS, Math.max(FRAME_MS, waitedMs)));
}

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

/**
 * The pace after a step that added `added` characters in `stepMs` of draw and layout: what fits
 * in `STEP_MS` at that cost, falling at once and growing by at most half, within its bounds.
 */
export function nextPace(pace: number, added: number, stepMs: number): number {
  if (added < MEASURED_CHARS || !Number.isFinite(stepMs)) return pace;
  const fits = (pace * STEP_MS) / Math.max(stepMs, 1);
  return Math.min(MAX_PACE, Math.max(MIN_PACE, Math.min(fits, pace * GROWTH)));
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

/** How many characters `next` shows beyond `before`, counting only texts that continue. */
function addedChars(before: readonly string[], next: readonly string[]): number {
  let added = 0;
  next.forEach((text, i) => {
    const was = before[i] ?? "";
    if (text.startsWith(was)) added += text.length - was.length;
  });
  return added;
}

/**
 * The texts to draw now. At the first draw, texts of a finished message are drawn whole and those
 * of a live one are paced from the start, as all later growth is. Growth within the budget is drawn
 * at once; more waits, and while any text is behind, the view steps on with each frame (draws in
 * between, on new events, keep what is shown) and `behind` is true. `onStep` runs after each draw
 * that showed more, so that the layout it forces is part of what the step is measured to cost.
 */
export function usePacedTexts(texts: readonly string[], live: boolean, onStep?: () => void): { shown: string[]; behind: boolean } {
  const [, redraw] = useState(0);
  const began = performance.now();
  const state = useRef({ shown: null as string[] | null, pace: MIN_PACE, since: began, behind: false, due: false });
  const pace = state.current;
  const before = pace.shown ?? [];
  let shown: string[];
  if (pace.shown === null && !live) shown = [...texts];
  else {
    // Only time spent behind is owed: text that comes after a spell with everything shown (the
    // first burst of a stream among them) starts with one frame's worth, however long the spell.
    const waited = pace.behind ? began - pace.since : FRAME_MS;
    shown = paceTexts(before, texts, !pace.behind || pace.due ? stepBudget(pace.pace, waited) : 0);
  }
  const added = pace.shown === null && !live ? 0 : addedChars(before, shown);
  const behind = shown.some((text, i) => text !== texts[i]);
  pace.shown = shown;
  pace.behind = behind;
  pace.due = false;
  if (added > 0) pace.since = began;

  const onStepNow = useRef(onStep);
  onStepNow.current = onStep;
  useLayoutEffect(() => {
    if (added === 0) return;
    onStepNow.current?.();
    pace.pace = nextPace(pace.pace, added, performance.now() - began);
  });
  // One step stays booked across draws: draws on new events would otherwise put off the timer of
  // a hidden window, which gets no frames, for as long as events keep coming.
  const booked = useRef<(() => void) | null>(null);
  useLayoutEffect(() => {
    if (!behind) {
      booked.current?.();
      booked.current = null;
    } else if (!booked.current) {
      booked.current = nextFrame(() => {
        booked.current = null;
        pace.due = true;
        redraw((n) => n + 1);
      });
    }
  });
  useLayoutEffect(() => () => booked.current?.(), []);
  return { shown, behind };
}
