// A long answer drawn as several Markdown views, cut between blocks about every `CHUNK_CHARS`
// characters. While it streams only the last piece changes, so a draw compares and lays out that
// piece rather than everything the answer has said so far.
import { useLayoutEffect, useRef } from "preact/hooks";
import { reparseMarkdown, type MarkdownParse } from "../../markdown/blocks";
import { MarkdownView } from "../../markdown/MarkdownView";

export const CHUNK_CHARS = 16_384;

export type Cuts = { parse: MarkdownParse | null; cuts: number[]; end: number };

export const NO_CUTS: Cuts = { parse: null, cuts: [], end: 0 };

/** The first end of a finished block at or after `from`: a line start from which the rest parses as it does in the whole. */
function firstCut(text: string, parse: MarkdownParse, from: number): number | null {
  // A block is finished when the line that ended it is complete: it ends before the last line.
  const lastLine = Math.max(text.lastIndexOf("\n"), text.lastIndexOf("\r")) + 1;
  const { stops } = parse;
  let low = 0;
  let high = stops.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if ((stops[mid] as number) < from) low = mid + 1;
    else high = mid;
  }
  const stop = stops[low];
  return stop !== undefined && stop < lastLine ? stop : null;
}

/**
 * The cuts of `text`, given those of the text drawn before it. A piece is cut off at the first end
 * of a finished block at least `CHUNK_CHARS` past the last cut and not before the end of the text
 * drawn before: the piece then only grew, and is not drawn again, whatever size the steps have.
 */
export function nextCuts(previous: Cuts, text: string): Cuts {
  const continues = previous.parse !== null && text.startsWith(previous.parse.source);
  if (!continues) return { parse: text.length >= CHUNK_CHARS ? reparseMarkdown(null, text) : null, cuts: [], end: text.length };
  const parse = reparseMarkdown(previous.parse, text);
  const last = previous.cuts[previous.cuts.length - 1] ?? 0;
  const cut = text.length - last > CHUNK_CHARS ? firstCut(text, parse, Math.max(last + CHUNK_CHARS, previous.end)) : null;
  return { parse, cuts: cut === null ? previous.cuts : [...previous.cuts, cut], end: text.length };
}

/**
 * The classes that mark a piece's inner edges, where it keeps its margins: by class rather than by
 * position, since a position rule restyles the whole piece before whenever a piece is added.
 */
function edgeClass(index: number, count: number): string | undefined {
  const after = index > 0 ? "md-after" : "";
  const before = index < count - 1 ? "md-before" : "";
  return after === "" && before === "" ? undefined : `${after} ${before}`.trim();
}

// Tables and code blocks that scroll sideways when wider than the column.
const SCROLLERS = ".md-table-wrap, .code-block pre";

/**
 * Marks the tables and code blocks in `root` that are wider than the column (on a code block's
 * frame, which clips its corners then): only those scroll. A box that scrolls or clips is a layer
 * of its own, and every layout of the window walks every layer, so a long conversation of
 * unmarked boxes would make each streamed step slower. Reads every width before it writes.
 */
export function markWide(...roots: Element[]) {
  const boxes = roots.flatMap((root) => [...root.querySelectorAll<HTMLElement>(SCROLLERS)]);
  const wide = boxes.map((box) => box.scrollWidth > box.clientWidth);
  boxes.forEach((box, i) => {
    const frame = box.tagName === "PRE" ? box.parentElement : box;
    if (frame !== null && frame.classList.contains("md-wide") !== wide[i]) frame.classList.toggle("md-wide", wide[i]);
  });
}

// Answers drawn for the first time in this task, marked together once it is done: a conversation
// opened with many answers is then laid out once for all their widths, not once per answer.
const firstDrawn = new Set<Element>();

function markWhenDrawn(root: Element) {
  if (firstDrawn.size === 0) {
    queueMicrotask(() => {
      const roots = [...firstDrawn];
      firstDrawn.clear();
      markWide(...roots);
    });
  }
  firstDrawn.add(root);
}

// One size observer for every answer: when the column's width changes, all the answers it reports
// are marked in one pass, every width read before any mark, instead of one layout per answer.
type Watched = { width: number; drew: boolean };
const watched = new WeakMap<Element, Watched>();
let resizes: ResizeObserver | null = null;

function watchSize(root: Element): () => void {
  resizes ??= new ResizeObserver((entries) => {
    const roots = entries.flatMap((entry) => {
      const size = watched.get(entry.target);
      if (size === undefined) return [];
      const changed = entry.contentRect.width !== size.width || !size.drew;
      size.width = entry.contentRect.width;
      size.drew = false;
      return changed ? [entry.target] : [];
    });
    if (roots.length > 0) markWide(...roots);
  });
  watched.set(root, { width: -1, drew: true });
  resizes.observe(root);
  return () => {
    resizes?.unobserve(root);
    watched.delete(root);
  };
}

export type ChunkedMarkdownProps = { text: string; cwd: string | null; onOpenBrowser: (addressOrPath: string) => void };

export function ChunkedMarkdown({ text, cwd, onOpenBrowser }: ChunkedMarkdownProps) {
  const state = useRef<Cuts>(NO_CUTS);
  const root = useRef<HTMLDivElement>(null);
  // The pieces a draw can change after each draw (a line of code can grow wider without the
  // answer growing taller); every piece when the column's width changes, or the answer's size
  // without a draw (the text size).
  const drawnOnce = useRef(false);
  useLayoutEffect(() => {
    const last = root.current?.lastElementChild;
    if (!last || !root.current) return;
    if (!drawnOnce.current) markWhenDrawn(root.current);
    else markWide(...(last.previousElementSibling ? [last.previousElementSibling, last] : [last]));
    drawnOnce.current = true;
    const size = watched.get(root.current);
    if (size !== undefined) size.drew = true;
  });
  useLayoutEffect(() => {
    const element = root.current;
    if (element === null || typeof ResizeObserver !== "function") return;
    return watchSize(element);
  }, []);
  // Short texts need no cuts, and no parse of their own.
  const before = state.current;
  if (before.parse === null && text.length < CHUNK_CHARS) state.current = { parse: null, cuts: [], end: text.length };
  else state.current = nextCuts(before.parse === null ? { ...before, parse: reparseMarkdown(null, text.slice(0, before.end)) } : before, text);
  const { cuts } = state.current;
  const pieces: string[] = [];
  let from = 0;
  for (const cut of cuts) {
    pieces.push(text.slice(from, cut));
    from = cut;
  }
  pieces.push(text.slice(from));
  return (
    <div ref={root} class="md-chunks">
      {pieces.map((piece, i) => (
        <MarkdownView key={i} text={piece} cwd={cwd} onOpenBrowser={onOpenBrowser} className={edgeClass(i, pieces.length)} />
      ))}
    </div>
  );
}
