import { describe, expect, it } from "vitest";
import { parseMarkdown, reparseMarkdown, splitTableRow, type MarkdownParse } from "./blocks";
import { parseInline } from "./inline";
import type { MarkdownBlock, SpanContent } from "./types";

/** A compact picture of blocks: kind and plain text of each. */
function plain(nodes: SpanContent): string {
  if (typeof nodes === "string") return nodes;
  return nodes
    .map((n) => {
      if (typeof n === "string") return n;
      switch (n.type) {
        case "code":
          return `\`${n.text}\``;
        case "strong":
          return `**${plain(n.children)}**`;
        case "em":
          return `_${plain(n.children)}_`;
        case "link":
          return `[${plain(n.children)}](${n.url})`;
      }
    })
    .join("");
}

function outline(block: MarkdownBlock): string {
  switch (block.type) {
    case "heading":
      return `h${block.level} ${plain(block.children)}`;
    case "paragraph":
      return `p ${plain(block.children)}`;
    case "code":
      return `code[${block.lang}] ${block.text}`;
    case "list":
      return `${block.ordered ? "ol" : "ul"} ${block.items.map(plain).join(" / ")}`;
    case "quote":
      return `quote ${plain(block.children)}`;
    case "table":
      return `table ${block.head.map(plain).join(",")} | ${block.rows.map((r) => r.map(plain).join(",")).join(" | ")}`;
    case "rule":
      return "rule";
  }
}

const blocks = (text: string) => parseMarkdown(text).map(outline);

describe("blocks", () => {
  it.each([
    ["# Title", ["h1 Title"]],
    ["###### Six ######", ["h6 Six"]],
    ["####### Seven", ["p ####### Seven"]],
    ["#word", ["p #word"]],
    ["## Learning C#", ["h2 Learning C#"]],
    ["## Closed ## ", ["h2 Closed"]],
    ["---\n* * *\n_ _ _", ["rule", "rule", "rule"]],
    ["--", ["p --"]],
    ["a\r\nb\rc", ["p a\nb\nc"]],
    ["one\n\n\n two ", ["p one", "p two"]],
    ["# a\u2028b", ["h1 a\u2028b"]],
    ["-  \u2028", ["ul \u2028"]],
  ])("%j", (text, expected) => {
    expect(blocks(text)).toEqual(expected);
  });

  it.each([
    ["a fenced block with its language", "```ts extra words\nconst a = 1;\n\n```\nafter", ["code[ts] const a = 1;\n", "p after"]],
    ["an unclosed fence running to the end", "```\ncode\n# not a heading", ["code[] code\n# not a heading"]],
    ["four backticks not closed by three", "````\na\n```\nb\n````\nc", ["code[] a\n```\nb", "p c"]],
    ["tildes", "~~~py\nx\n~~~", ["code[py] x"]],
    ["indentation removed up to the opening's", "  ```\n    deep\n  two\n one\n  ```", ["code[]   deep\ntwo\none"]],
  ])("%s", (_name, text, expected) => {
    expect(blocks(text)).toEqual(expected);
  });

  it.each([
    ["a table after a blank line", "Intro\n\n| a | b |\n|---|:--:|\n| 1 | 2 | 3 |\n|x\\|y|\nnext", ["p Intro", "table a,b | 1,2,3 | x|y", "p next"]],
    ["a table right under a paragraph line", "Intro\n| a | b |\n|---|---|", ["p Intro\n| a | b |\n|---|---|"]],
    ["a separator with a one-dash cell", "| a | b |\n| - | --- |", ["p | a | b |\n| - | --- |"]],
    ["separator cells with colons on either side", "a | b | c\n:-- | --: | :--:\n1 | 2 | 3", ["table a,b,c | 1,2,3"]],
    ["a separator cell of colons and one dash", "a | b\n:-: | --", ["p a | b\n:-: | --"]],
    ["a separator cell with an escaped pipe", "a | b\n--\\|-- | --", ["p a | b\n--|-- | --"]],
    ["a table without outer pipes", "a | b\n--|--\n1 | **2**", ["table a,b | 1,**2**"]],
  ])("%s", (_name, text, expected) => {
    expect(blocks(text)).toEqual(expected);
  });

  it.each([
    ["a flat list from indented items", "- one\n  - two\n- three", ["ul one / two / three"]],
    ["an indented continuation line", "- one\n   more *text*\n- two", ["ul one more *text* / two"]],
    ["continuation lines after a span, ending the list", "- a `b`\n  c\n  d", ["ul a `b` c d"]],
    ["ordered lists keep no numbers", "3. c\n7) d", ["ol c / d"]],
    ["another kind ends the list", "- a\n1. b", ["ul a", "ol b"]],
    ["a blank line ends the list", "- a\n\n- b", ["ul a", "ul b"]],
    ["a paragraph stops at a list item", "text\n- item", ["p text", "ul item"]],
    ["quotes joined by spaces", "> one\n>two\n  > three\nafter", ["quote one two three", "p after"]],
    ["a paragraph stops at a quote and a heading", "a\n> q\nb\n# H", ["p a", "quote q", "p b", "h1 H"]],
  ])("%s", (_name, text, expected) => {
    expect(blocks(text)).toEqual(expected);
  });

  it("splits table rows at unescaped pipes only", () => {
    expect(splitTableRow(" | a \\| b | c | ")).toEqual(["a | b", "c"]);
  });
});

describe("spans", () => {
  it.each([
    ["\\*not em\\* and \\\\", "*not em* and \\"],
    ["\\q stays", "\\q stays"],
    ["`code` and `` a ` b `` and ` x `", "`code` and `a ` b` and `x`"],
    ["``` unclosed `", "``` unclosed `"],
    ["``", "``"],
    ["**strong** and __also__", "**strong** and **also**"],
    ["** not strong**", "** not strong**"],
    ["*em* and _em_", "_em_ and _em_"],
    ["snake_case_name and 2*3*4", "snake_case_name and 2_3_4"],
    ["* spaced * and _x_y", "* spaced * and _x_y"],
    ["**bold *inner***", "**bold *inner***"],
    ["[text](http://a.b/c) [x](no space)", "[text](http://a.b/c) [x](no space)"],
    ["![alt](pic.png)", "![alt](pic.png)"],
    ["go to https://example.com/a.", "go to [https://example.com/a](https://example.com/a)."],
    ["(https://x.org/y) and <https://z.io>", "([https://x.org/y](https://x.org/y)) and <[https://z.io](https://z.io)>"],
    ['"https://q.dev/?a=1"!', '"[https://q.dev/?a=1](https://q.dev/?a=1)"!'],
    ["<b>raw</b> ~~strike~~", "<b>raw</b> ~~strike~~"],
    ["http:// alone", "http:// alone"],
    // A span's content ends where the span does: nothing inside reaches past it.
    ["[see https://a.b/c](https://x.y)", "[see [https://a.b/c](https://a.b/c)](https://x.y)"],
    ["**a `b** c`", "**a `b** c`"],
    ["*[a* b](u)", "_[a_ b](u)"],
    ["**x *y** z*", "**x *y** z*"],
  ])("%j", (text, expected) => {
    expect(plain(parseInline(text))).toBe(expected);
  });

  it("reads a span's content as a text of its own: an opening mark at its start looks at nothing before it", () => {
    expect(parseInline("___a_ b__")).toEqual([
      { type: "strong", children: [{ type: "em", children: "a" }, " b"] },
    ]);
  });
});

/** Feeds a text in pieces, as a stream does, and returns every parse on the way. */
function stream(text: string, cuts: number[]): MarkdownParse[] {
  const parses: MarkdownParse[] = [];
  let parse: MarkdownParse | null = null;
  for (const end of [...cuts, text.length]) {
    parse = reparseMarkdown(parse, text.slice(0, end));
    parses.push(parse);
  }
  return parses;
}

describe("parsing a growing text", () => {
  it.each([
    ["a list item that is still one character", "- a\n- b\n", [4, 5]],
    ["a table row that is still plain", "| a | b |\n|---|---|\nx | y\n", [20, 21]],
    ["a continuation line that is still blank", "- a\n  more\n", [4, 6]],
    ["a fence that is still closing", "```\ncode\n``\n```\nafter", [12, 13, 14]],
    ["a line end cut between CR and LF", "para\r\n\r\n# head\r\nnext", [5, 7, 8]],
  ])("gives the same blocks as one parse: %s", (_name, text, cuts) => {
    for (const parse of stream(text, cuts)) expect(parse.blocks).toEqual(parseMarkdown(parse.source));
  });

  it("keeps the finished blocks and reads only the last ones again", () => {
    const [before, after] = stream("# Title\n\nsome text\n\nmore", [22, 24]) as [MarkdownParse, MarkdownParse];
    expect(after.blocks[0]).toBe(before.blocks[0]);
    expect(after.blocks[1]).toBe(before.blocks[1]);
    expect(after.blocks.map(outline)).toEqual(["h1 Title", "p some text", "p more"]);
  });

  it("parses again from the start when the text is not a continuation", () => {
    const first = reparseMarkdown(null, "# One\n\ntext");
    expect(reparseMarkdown(first, "# Two\n\ntext").blocks.map(outline)).toEqual(["h1 Two", "p text"]);
  });

  it("matches one parse at every cut of random Markdown", () => {
    const lines = ["# h", "para *em*", "- item", "1. one", "  cont", "> q", "| a | b |", "|---|---|", "```", "~~~~", "---", "", " ", "x|y"];
    let state = 7;
    const next = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (let round = 0; round < 300; round += 1) {
      const text = Array.from({ length: 2 + Math.floor(next() * 10) }, () => lines[Math.floor(next() * lines.length)]).join(next() < 0.2 ? "\r\n" : "\n");
      const cuts = Array.from({ length: 6 }, () => Math.floor(next() * text.length)).sort((a, b) => a - b);
      for (const parse of stream(text, cuts)) expect(parse.blocks, JSON.stringify(parse.source)).toEqual(parseMarkdown(parse.source));
    }
  });
});
