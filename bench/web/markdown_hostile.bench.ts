// Parsing and file-link detection of hostile agent text against ordinary prose
// of the same size. Targets: every pattern within 2x prose, 1 MB of prose in
// 100 ms. MD_BENCH_KB sets the size (default 1024). Each input is built just
// before its row and let go after it, as the page never holds all of them;
// MD_BENCH_UPFRONT=1 builds them all first, to compare.
// Each row is timed warm, after MD_BENCH_WARMUP calls (default 3): the engine
// settles its compiled code over the first calls on a new kind of text, and the
// page parses the same code over and over while an answer streams. The first
// call of each row is shown apart.
// Run: cd web && npx vitest bench --run --config ../bench/web/vitest.config.mjs
import { afterAll, bench, describe } from "vitest";
import { HOSTILE, parseAndDetect, prose } from "../../web/src/markdown/testing/hostile";

const SIZE = Number(process.env.MD_BENCH_KB ?? "1024") * 1024;
const RUNS = Number(process.env.MD_BENCH_RUNS ?? "5");
const WARMUP = Number(process.env.MD_BENCH_WARMUP ?? "3");
const UPFRONT = process.env.MD_BENCH_UPFRONT === "1";

const CASES: [string, (size: number) => string][] = [["prose", prose], ...HOSTILE];

const times = new Map<string, number[]>();
const firsts = new Map<string, number>();

describe(`parse and file-link detection of ${SIZE / 1024} KB`, () => {
  for (const [name, make] of CASES) {
    let text = UPFRONT ? make(SIZE) : "";
    let timed = false;
    bench(
      name,
      // Async, so that the runner does not call it once more, outside its count, to learn
      // whether it gives a promise.
      async () => {
        const begin = performance.now();
        parseAndDetect(text);
        const ms = performance.now() - begin;
        if (!firsts.has(name)) firsts.set(name, ms);
        if (!timed) return;
        const list = times.get(name) ?? [];
        list.push(ms);
        times.set(name, list);
      },
      {
        iterations: RUNS,
        time: 0,
        warmupIterations: WARMUP,
        warmupTime: 0,
        setup: (_task: unknown, mode: string) => {
          timed = mode === "run";
          if (text === "") text = make(SIZE);
        },
        teardown: (_task: unknown, mode: string) => {
          if (!UPFRONT && mode === "run") text = "";
        },
      },
    );
  }
});

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? 0;

afterAll(() => {
  const prose = median(times.get("prose") ?? []);
  const rows = CASES.map(([name]) => {
    const ms = median(times.get(name) ?? []);
    const first = firsts.get(name) ?? 0;
    return `  ${name.padEnd(34)} ${ms.toFixed(1).padStart(10)} ms ${(ms / prose).toFixed(2).padStart(8)}x prose ${first.toFixed(0).padStart(8)} ms`;
  });
  console.log(
    `\nparse + file links, ${SIZE / 1024} KB each (median of ${RUNS} warm calls; target <= 2x prose, prose <= 100 ms at 1024 KB; then the first call):\n${rows.join("\n")}`,
  );
  if (process.env.MD_BENCH_ALL === "1") for (const [name, list] of times) console.log(`  ${name}: ${list.map((ms) => ms.toFixed(0)).join(" ")}`);
});
