// A long answer drawn as several Markdown views, cut between blocks about every `CHUNK_CHARS`
// characters. While it streams only the last piece changes, so a draw compares and lays out that
// piece rather than everything the answer has said so far.
import { useRef } from "preact/hooks";
import { reparseMarkdown, type MarkdownParse } from "../../markdown/blocks";
import { MarkdownView } from "../../markdown/MarkdownView";

export const CHUNK_CHARS = 16_384;

export type Cuts = { parse: MarkdownParse | null; cuts: number[]; end: number };

export const NO_CUTS: Cuts = { parse: null, cuts: [], end: 0 };

const BLANK = /^[ \t\r\n]*$/;

/** Whether `text` read from `at` gives the same blocks as the whole text gives after its finished blocks up to there. */
function isCut(text: string, parse: MarkdownParse, at: number): boolean {
  const ch = text.charCodeAt(at - 1);
  if (ch !== 10 && ch !== 13) return false; // a cut starts a line
  const lastLine = Math.max(text.lastIndexOf("\n"), text.lastIndexOf("\r")) + 1;
  // The last finished block that ends at or before the cut: between the two only blank lines.
  let low = 0;
  let high = parse.stops.length - 1;
  let found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if ((parse.stops[mid] as number) <= at) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  if (found < 0) return false;
  const stop = parse.stops[found] as number;
  return stop < lastLine && BLANK.test(text.slice(stop, at));
}

/**
 * The cuts of `text`, given those of the text drawn before it. A piece is cut off where the text
 * drawn before ended, once that is at least `CHUNK_CHARS` past the last cut and falls between
 * blocks: the piece then keeps exactly the text it had, and is not drawn again.
 */
export function nextCuts(previous: Cuts, text: string): Cuts {
  const continues = previous.parse !== null && text.startsWith(previous.parse.source);
  if (!continues) return { parse: text.length >= CHUNK_CHARS ? reparseMarkdown(null, text) : null, cuts: [], end: text.length };
  const parse = reparseMarkdown(previous.parse, text);
  const last = previous.cuts[previous.cuts.length - 1] ?? 0;
  const at = previous.end;
  const cuts = at - last >= CHUNK_CHARS && at < text.length && isCut(text, parse, at) ? [...previous.cuts, at] : previous.cuts;
  return { parse, cuts, end: text.length };
}

export type ChunkedMarkdownProps = { text: string; cwd: string | null; onOpenBrowser: (addressOrPath: string) => void };

export function ChunkedMarkdown({ text, cwd, onOpenBrowser }: ChunkedMarkdownProps) {
  const state = useRef<Cuts>(NO_CUTS);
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
    <div class="md-chunks">
      {pieces.map((piece, i) => (
        <MarkdownView key={i} text={piece} cwd={cwd} onOpenBrowser={onOpenBrowser} />
      ))}
    </div>
  );
}
