// Imports run one way: no module reaches itself again through its imports, and
// views never reach into the app that wires them.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const WEB_SRC = __dirname;
const CLI_SRC = resolve(__dirname, "../../agent-cli/src");
const SOURCE = /\.(tsx?|m?js)$/;

/** Every module specifier a source text names: static, re-exported, side-effect and dynamic imports. */
export function specifiers(text: string): string[] {
  const bare = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const found = [
    ...bare.matchAll(/^\s*(?:import|export)\b[^"';]*?\bfrom\s*["']([^"']+)["']/gm),
    ...bare.matchAll(/^\s*import\s*["']([^"']+)["']/gm),
    ...bare.matchAll(/\bimport\(\s*["']([^"']+)["']\s*\)/g),
  ];
  return found.map((m) => m[1]!);
}

/** The file a relative specifier names, or null for packages and files that do not exist. */
function resolveImport(from: string, specifier: string, exists: (path: string) => boolean): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  const tries = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")];
  return tries.find((path) => SOURCE.test(path) && exists(path)) ?? null;
}

export type Graph = Map<string, string[]>;

export function importGraph(files: Record<string, string>): Graph {
  const exists = (path: string) => path in files;
  const graph: Graph = new Map();
  for (const [file, text] of Object.entries(files)) {
    const targets = specifiers(text).map((s) => resolveImport(file, s, exists));
    graph.set(file, [...new Set(targets.filter((t): t is string => t !== null))]);
  }
  return graph;
}

/** The groups of modules that import each other (strongly connected, or a module that imports itself). */
export function circles(graph: Graph): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  let next = 0;
  // Iterative, so a long import chain cannot overflow the call stack.
  for (const root of graph.keys()) {
    if (index.has(root)) continue;
    const work: { node: string; edge: number }[] = [{ node: root, edge: 0 }];
    index.set(root, next);
    low.set(root, next++);
    stack.push(root);
    onStack.add(root);
    while (work.length > 0) {
      const frame = work[work.length - 1]!;
      const edges = graph.get(frame.node) ?? [];
      if (frame.edge < edges.length) {
        const target = edges[frame.edge++]!;
        if (!index.has(target)) {
          index.set(target, next);
          low.set(target, next++);
          stack.push(target);
          onStack.add(target);
          work.push({ node: target, edge: 0 });
        } else if (onStack.has(target)) low.set(frame.node, Math.min(low.get(frame.node)!, index.get(target)!));
        continue;
      }
      work.pop();
      const parent = work[work.length - 1];
      if (parent) low.set(parent.node, Math.min(low.get(parent.node)!, low.get(frame.node)!));
      if (low.get(frame.node) !== index.get(frame.node)) continue;
      const group: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        group.push(member);
      } while (member !== frame.node);
      if (group.length > 1 || edges.includes(frame.node)) found.push(group.sort());
    }
  }
  return found;
}

function readTree(dir: string): Record<string, string> {
  const files: Record<string, string> = {};
  const walk = (at: string) => {
    for (const name of readdirSync(at)) {
      const path = join(at, name);
      if (statSync(path).isDirectory()) {
        if (name !== "node_modules") walk(path);
      } else if (SOURCE.test(name)) files[path] = readFileSync(path, "utf8");
    }
  };
  walk(dir);
  return files;
}

const named = (root: string, groups: string[][]) => groups.map((g) => g.map((file) => relative(root, file)));

describe("the import check", () => {
  const fixture = (files: Record<string, string>) => named("/s", circles(importGraph(files)));
  it.each([
    ["a one-way chain", { "/s/a.ts": 'import { b } from "./b";', "/s/b.ts": 'import type { C } from "./c/index";', "/s/c/index.ts": "" }, []],
    ["two modules that import each other", { "/s/a.ts": 'import { b } from "./b";', "/s/b.tsx": 'export { a } from "./a";' }, [["a.ts", "b.tsx"]]],
    [
      "a circle of three through a type import and a folder index",
      { "/s/a.ts": 'import type { B } from "./b";', "/s/b.ts": 'import { c } from "./c";', "/s/c/index.ts": 'import { a } from "../a";' },
      [["a.ts", "b.ts", "c/index.ts"]],
    ],
    ["a dynamic import closes a circle", { "/s/a.js": "const b = await import('./b.js');", "/s/b.js": "import './a.js';" }, [["a.js", "b.js"]]],
    ["a module that imports itself", { "/s/a.ts": 'export * from "./a";' }, [["a.ts"]]],
    ["packages and commented imports do not count", { "/s/a.ts": 'import { h } from "preact";\n// import { a } from "./a";' }, []],
  ])("%s", (_, files, expected) => {
    expect(fixture(files)).toEqual(expected);
  });
});

describe("imports", () => {
  it.each([
    ["web/src", WEB_SRC],
    ["agent-cli/src", CLI_SRC],
  ])("%s has no import circle", (_, root) => {
    expect(existsSync(root)).toBe(true);
    expect(named(root, circles(importGraph(readTree(root))))).toEqual([]);
  });

  it("views never import the app", () => {
    const graph = importGraph(readTree(WEB_SRC));
    const views = join(WEB_SRC, "views");
    const app = join(WEB_SRC, "app");
    const inside = (dir: string, file: string) => !relative(dir, file).startsWith("..");
    const wrong = [...graph].flatMap(([file, targets]) =>
      inside(views, file) ? targets.filter((t) => inside(app, t)).map((t) => `${relative(WEB_SRC, file)} -> ${relative(WEB_SRC, t)}`) : [],
    );
    expect(wrong).toEqual([]);
  });
});
