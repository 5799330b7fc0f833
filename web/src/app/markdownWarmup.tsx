// The first Markdown a window lays out loads the faces it uses (code, bold, italic, headings,
// tables) and runs the drawing code cold, which held the first frame of the first answer for
// 100 ms and more. A hidden sample laid out once, when the workspace first shows, takes that
// wait out of the first answer.
import { render } from "preact";
import { MarkdownView } from "../markdown/MarkdownView";

export const WARMUP_SAMPLE = [
  "## A heading",
  "",
  "A paragraph with `code`, **strong** and *emphasis*, src/app/main.ts and https://example.com/a.",
  "",
  "- an item",
  "1. a numbered item",
  "",
  "> a quote",
  "",
  "| file | lines |",
  "|---|---|",
  "| a.ts | 1 |",
  "",
  "```ts",
  "const answer = 42;",
  "```",
  "",
].join("\n");

let warmed = false;

/** Lays the sample out once a page: later calls do nothing. */
export function warmMarkdownOnce(): void {
  if (warmed) return;
  warmed = true;
  warmMarkdown();
}

export function warmMarkdown(doc: Document = document): void {
  const host = doc.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.style.cssText = "position: fixed; top: 0; left: -10000px; width: 600px; visibility: hidden; pointer-events: none;";
  doc.body.appendChild(host);
  render(
    <div class="msg msg-assistant">
      <MarkdownView text={WARMUP_SAMPLE} />
    </div>,
    host,
  );
  void host.offsetHeight;
  render(null, host);
  host.remove();
}
