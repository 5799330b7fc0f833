// Every text a user reads comes from the dictionaries: this finds English written into the views.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const SRC = join(__dirname, "..");
/** Texts that read the same in every language: the product, a key name, a fixed runtime name. */
const SAME_IN_EVERY_LANGUAGE = new Set(["Zandrel", "Shift+Tab", "pi-coding-agent RPC"]);
const LABEL_ATTRIBUTES = new Set(["aria-label", "title", "placeholder", "alt", "label", "desc"]);
const WORD = /\p{L}{2,}/u;

function viewFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === "testing" || name === "gallery" ? [] : viewFiles(path);
    return name.endsWith(".tsx") && !name.includes(".test.") ? [path] : [];
  });
}

const templateText = (node: ts.TemplateExpression) => [node.head.text, ...node.templateSpans.map((s) => s.literal.text)].join("");

/** The literal texts of a file that would reach the screen or a screen reader as they are written. */
function literalTexts(source: string): string[] {
  const file = ts.createSourceFile("view.tsx", source, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const found: string[] = [];
  const literal = (node: ts.Node | undefined): string | null => {
    if (node === undefined) return null;
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
    if (ts.isTemplateExpression(node)) return templateText(node);
    return null;
  };
  const visit = (node: ts.Node) => {
    let text: string | null = null;
    if (ts.isJsxText(node)) text = node.text.trim();
    else if (ts.isJsxAttribute(node) && LABEL_ATTRIBUTES.has(node.name.getText(file))) {
      const init = node.initializer;
      text = init !== undefined && ts.isJsxExpression(init) ? literal(init.expression) : literal(init);
    } else if (ts.isJsxExpression(node) && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) {
      text = literal(node.expression);
    }
    if (text !== null && WORD.test(text) && !SAME_IN_EVERY_LANGUAGE.has(text)) found.push(text);
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

describe("texts in the views", () => {
  it.each([
    ["a text child", `const a = <span class="pill">active</span>;`, ["active"]],
    ["a label attribute", `const a = <div aria-label="Slash commands" />;`, ["Slash commands"]],
    ["a text built around a count", "const a = <Row desc={`${n} indexed files`} />;", [" indexed files"]],
    ["a literal child expression", `const a = <p>{"Loading"}</p>;`, ["Loading"]],
    ["looked-up texts, classes and symbols", "const a = <p class={`x-${k}`} title={t(\"a.b\")}>{t(\"a.c\")} · {n} / 3</p>;", []],
  ])("the scan finds %s", (_, source, expected) => {
    expect(literalTexts(source)).toEqual(expected);
  });

  it("no view writes a user-visible text outside the dictionaries", () => {
    const written = [join(SRC, "views"), join(SRC, "app")]
      .flatMap(viewFiles)
      .flatMap((path) => literalTexts(readFileSync(path, "utf8")).map((text) => `${relative(SRC, path)}: ${text}`));
    expect(written).toEqual([]);
  });
});
