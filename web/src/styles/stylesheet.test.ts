import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { BranchIcon } from "../appearance/icons";
import { CLASS_FAMILIES } from "./gallery/catalogue";

const STYLES = __dirname;
const SRC = join(__dirname, "..");

const sheets = readdirSync(STYLES).filter((name) => name.endsWith(".css"));
const css = sheets.map((name) => readFileSync(join(STYLES, name), "utf8").replace(/\/\*[\s\S]*?\*\//g, "")).join("\n");
const defined = new Set(Array.from(css.matchAll(/\.(-?[A-Za-z_][\w-]*)/g), (m) => m[1]));

/** The class names written literally in class and className attributes of a source text. */
export function classesUsed(text: string): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(/\bclass(?:Name)?=(?:"([^"]*)"|'([^']*)'|\{)/g)) {
    let chunk = m[1] ?? m[2];
    if (chunk === undefined) {
      // the expression up to its matching brace
      let depth = 1;
      let i = (m.index ?? 0) + m[0].length;
      const start = i;
      for (; i < text.length && depth > 0; i++) depth += text[i] === "{" ? 1 : text[i] === "}" ? -1 : 0;
      const expression = text.slice(start, i - 1);
      chunk = Array.from(expression.matchAll(/"([^"]*)"|'([^']*)'|`([^`]*)`/g), (s) =>
        (s[1] ?? s[2] ?? s[3] ?? "").replace(/\$\{[^}]*\}\S*/g, " "),
      ).join(" ");
    }
    for (const token of chunk.split(/\s+/)) if (/^[a-z](?:[a-z0-9_-]*[a-z0-9_])?$/.test(token)) found.push(token);
  }
  return found;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === "node_modules" ? [] : sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

function block(selector: string, source = css): Map<string, string> {
  const start = source.indexOf(`${selector} {`);
  const body = source.slice(start, source.indexOf("}", start));
  return new Map(Array.from(body.matchAll(/(--[\w-]+):\s*([^;]+);/g), (m) => [m[1] ?? "", (m[2] ?? "").trim()]));
}

describe("style sheet", () => {
  it("finds literal classes in attributes and expressions", () => {
    const sample = `<a class="x y-1" /><b className={on ? "z" : \`w-\${k} v\`} /><c class={["u", d && "t"].join(" ")} data-x="q" />`;
    expect(classesUsed(sample)).toEqual(["x", "y-1", "z", "v", "u", "t"]);
  });

  it("has a rule for every class that the sources use", () => {
    const missing = sourceFiles(SRC).flatMap((file) =>
      classesUsed(readFileSync(file, "utf8"))
        .filter((name) => !defined.has(name))
        .map((name) => `${relative(SRC, file)}: ${name}`),
    );
    expect([...new Set(missing)]).toEqual([]);
  });

  it("has a rule for every class of every component family", () => {
    const missing = CLASS_FAMILIES.flatMap(([, names]) => names).filter((name) => !defined.has(name));
    expect(missing).toEqual([]);
  });

  it("imports every sheet from the entry sheet", () => {
    const entry = readFileSync(join(STYLES, "app.css"), "utf8");
    const imported = Array.from(entry.matchAll(/@import\s+"\.\/([^"]+)"/g), (m) => m[1]);
    expect(imported.sort()).toEqual(sheets.filter((name) => name !== "app.css").sort());
  });

  it("gives every colour a dark value and lets the theme pick the scheme", () => {
    // colours that stay the same in both looks
    const fixed = new Set(["--accent-ink", "--diff-add-line", "--diff-del-line", "--viewer-scrim"]);
    const lightOnly = [...block(":root")]
      .filter(([name, value]) => /#|rgb/.test(value) && !name.startsWith("--shadow") && !fixed.has(name))
      .filter(([, value]) => !/^light-dark\(#[0-9a-f]+, #[0-9a-f]+\)$/.test(value))
      .map(([name]) => name);
    expect(lightOnly).toEqual([]);
    expect(css).toMatch(/:root\[data-theme="dark"\] \{\s*color-scheme: dark;/);
    expect(css).toMatch(/:root\[data-theme="system"\] \{\s*color-scheme: light dark;/);
  });

  it("keeps the update card and the window buttons at their specified sizes", () => {
    const rule = (selector: string) => {
      const start = css.search(new RegExp(`(^|\\n)${selector.replace(/[.*]/g, "\\$&")} \\{`));
      const body = css.slice(css.indexOf("{", start) + 1, css.indexOf("}", start));
      return Object.fromEntries(Array.from(body.matchAll(/([\w-]+):\s*([^;]+);/g), (m) => [m[1], m[2]?.trim()]));
    };
    expect(rule(".update-banner")).toMatchObject({ right: "18px", bottom: "18px", width: "min(320px, calc(100vw - 36px))" });
    expect(rule(".update-banner-bar")).toMatchObject({ height: "4px" });
    expect(rule(".win-btn")).toMatchObject({ width: "28px", height: "26px" });
  });

  it("gives the system theme in a dark system the dark theme's shadows and icons", () => {
    // the dark theme's second rule, the one after its colour scheme
    const dark = css.slice(css.indexOf(':root[data-theme="dark"] {', css.indexOf("color-scheme: light dark")));
    const media = dark.slice(dark.indexOf("@media (prefers-color-scheme: dark)"));
    expect(Object.fromEntries(block(':root[data-theme="system"]', media))).toEqual(
      Object.fromEntries(block(':root[data-theme="dark"]', dark)),
    );
    expect(block(':root[data-theme="dark"]', dark).size).toBe(6);
  });

  it("draws the file icon in the accent or warning colour of each look", () => {
    const dark = css.slice(css.indexOf(':root[data-theme="dark"] {', css.indexOf("color-scheme: light dark")));
    const stroke = (icon: string | undefined) => /stroke='%23([0-9a-f]{6})'/.exec(icon ?? "")?.[1];
    const pair = (colour: string | undefined) => /^light-dark\(#([0-9a-f]{6}), #([0-9a-f]{6})\)$/.exec(colour ?? "")?.slice(1) ?? [];
    const root = block(":root");
    const [accentLight, accentDark] = pair(root.get("--accent"));
    const [warnLight, warnDark] = pair(root.get("--warn"));
    const cases: [Map<string, string>, string, string | undefined][] = [
      [root, "--file-icon", accentLight],
      [root, "--file-icon-exec", warnLight],
      [block(':root[data-theme="dark"]', dark), "--file-icon", accentDark],
      [block(':root[data-theme="dark"]', dark), "--file-icon-exec", warnDark],
      ...["mint", "bee", "parchment"].map((name): [Map<string, string>, string, string | undefined] => {
        const palette = block(`:root[data-palette="${name}"]`);
        return [palette, "--file-icon", palette.get("--accent")?.slice(1)];
      }),
    ];
    for (const [rules, icon, colour] of cases) {
      expect(colour).toMatch(/^[0-9a-f]{6}$/);
      expect(stroke(rules.get(icon))).toBe(colour);
    }
  });

  it("draws the message actions' branch glyph in the branch icon's shape and stroke", () => {
    const shapes = (svg: Element | null) =>
      [...(svg?.children ?? [])].map((el) => [el.tagName, ...[...el.attributes].map((a) => `${a.name}=${a.value}`).sort()].join(" "));
    const icon = document.createElement("div");
    render(h(BranchIcon, { size: 16 }), icon);
    const url = /^url\("data:image\/svg\+xml,(.*)"\)$/.exec(block(":root").get("--branch-glyph") ?? "")?.[1] ?? "";
    const glyph = new DOMParser().parseFromString(decodeURIComponent(url), "image/svg+xml").documentElement;
    expect(shapes(glyph)).toEqual(shapes(icon.querySelector("svg")));
    expect(shapes(glyph)).toHaveLength(4);
    for (const name of ["viewBox", "stroke-width", "stroke-linecap", "stroke-linejoin", "fill"]) {
      expect(glyph.getAttribute(name)).toBe(icon.querySelector("svg")?.getAttribute(name));
    }
  });
});
