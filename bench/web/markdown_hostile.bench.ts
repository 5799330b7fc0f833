// Parsing and file-link detection of hostile agent text against ordinary prose
// of the same size. Targets: every pattern within 2x prose, 1 MB of prose in
// 100 ms. MD_BENCH_KB sets the size (default 1024). Each input is built just
// before its row and let go after it, as the page never holds all of them;
// MD_BENCH_UPFRONT=1 builds them all first, to compare.
// Run: cd web && npx vitest bench --run --config ../bench/web/vitest.config.mjs
import { afterAll, bench, describe } from "vitest";
import { HOSTILE, parseAndDetect, prose } from "../../web/src/markdown/testing/hostile";

const SIZE = Number(process.env.MD_BENCH_KB ?? "1024") * 1024;
const RUNS = Number(process.env.MD_BENCH_RUNS ?? "5");
const UPFRONT = process.env.MD_BENCH_UPFRONT === "1";

const CASES: [string, (size: number) => string][] = [["prose", prose], ...HOSTILE];

const times = new Map<string, number[]>();

describe(`parse and file-link detection of ${SIZE / 1024} KB`, () => {
  for (const [name, make] of CASES) {
    let text = UPFRONT ? make(SIZE) : "";
    bench(
      name,
      () => {
        const begin = performance.now();
        parseAndDetect(text);
        const list = times.get(name) ?? [];
        list.push(performance.now() - begin);
        times.set(name, list);
      },
      {
        iterations: RUNS,
        time: 0,
        warmupIterations: 0,
        warmupTime: 0,
        setup: () => {
          if (text === "") text = make(SIZE);
        },
        teardown: () => {
          if (!UPFRONT) text = "";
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
    return `  ${name.padEnd(34)} ${ms.toFixed(1).padStart(10)} ms ${(ms / prose).toFixed(2).padStart(8)}x prose`;
  });
  console.log(`\nparse + file links, ${SIZE / 1024} KB each (median; target <= 2x prose, prose <= 100 ms at 1024 KB):\n${rows.join("\n")}`);
});
