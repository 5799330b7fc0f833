// The runs of backticks of one text, so that finding the closing run of every
// code span reads the text once in all, however many run lengths it holds.

/** An array of at least `size` entries that begins with `array`'s: `array` itself when it is big enough. */
function room(array: Int32Array, size: number): Int32Array {
  if (array.length >= size) return array;
  const bigger = new Int32Array(Math.max(size, array.length * 2));
  bigger.set(array);
  return bigger;
}

/** Reused from text to text: reading one allocates nothing once the arrays are big enough. */
export class TickRuns {
  // Per run, in text order: where it starts, its length, and the next run of the same length (-1: none).
  private starts: Int32Array = new Int32Array(16);
  private lengths: Int32Array = new Int32Array(16);
  private nextSame: Int32Array = new Int32Array(16);
  // Per length: its first run, the run last answered and the position it was asked from.
  private first: Int32Array = new Int32Array(16);
  private cursor: Int32Array = new Int32Array(16);
  private askedFrom: Int32Array = new Int32Array(16);
  private longest = 0;

  read(text: string): void {
    let count = 0;
    this.longest = 0;
    for (let at = text.indexOf("`"); at >= 0; ) {
      let end = at + 1;
      while (text.charCodeAt(end) === 96) end += 1;
      this.starts = room(this.starts, count + 1);
      this.lengths = room(this.lengths, count + 1);
      this.starts[count] = at;
      this.lengths[count] = end - at;
      if (end - at > this.longest) this.longest = end - at;
      count += 1;
      at = text.indexOf("`", end);
    }
    const size = this.longest + 1;
    this.first = room(this.first, size);
    this.cursor = room(this.cursor, size);
    this.askedFrom = room(this.askedFrom, size);
    this.nextSame = room(this.nextSame, count);
    for (let length = 0; length < size; length += 1) this.first[length] = -1;
    for (let run = count - 1; run >= 0; run -= 1) {
      const length = this.lengths[run] as number;
      this.nextSame[run] = this.first[length] as number;
      this.first[length] = run;
    }
    for (let length = 0; length < size; length += 1) {
      this.cursor[length] = this.first[length] as number;
      this.askedFrom[length] = 0;
    }
  }

  /** Where the first run of exactly `length` backticks at or after `from` starts, or -1. */
  next(from: number, length: number): number {
    if (length > this.longest) return -1;
    // Runs before the cursor start before where it was last asked from: starts that only grow
    // walk each length's runs once.
    let run = from < (this.askedFrom[length] as number) ? (this.first[length] as number) : (this.cursor[length] as number);
    while (run >= 0 && (this.starts[run] as number) < from) run = this.nextSame[run] as number;
    this.cursor[length] = run;
    this.askedFrom[length] = from;
    return run < 0 ? -1 : (this.starts[run] as number);
  }
}
