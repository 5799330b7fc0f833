import { describe, expect, it } from "vitest";
import { parseMarkdown } from "../markdown/blocks";
import { WARMUP_SAMPLE, warmMarkdown } from "./markdownWarmup";

describe("the Markdown warm-up", () => {
  it("holds every kind of block and inline span the view draws, and leaves the page as it was", () => {
    const blocks = parseMarkdown(WARMUP_SAMPLE);
    expect(new Set(blocks.map((b) => b.type))).toEqual(new Set(["heading", "paragraph", "list", "quote", "table", "code"]));
    const spans = JSON.stringify(blocks);
    for (const kind of ['"type":"code"', '"type":"strong"', '"type":"em"']) expect(spans).toContain(kind);

    const before = document.body.innerHTML;
    warmMarkdown();
    expect(document.body.innerHTML).toBe(before);
  });
});
