import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatItem } from "../../chat/types";
import { MessageList, type MessageListProps } from "./MessageList";
import { assistant, inEnglish, tool } from "./test_support";

// Counted: every message drawn cuts its blocks once; every text drawn is searched for file links;
// every answer's text view drawn; every action row drawn (its "helpful" icon).
const drawn = vi.hoisted(() => ({ segments: [] as string[], searched: [] as string[], texts: [] as string[], rows: 0 }));
vi.mock("../../chat/display", async (original) => {
  const real = await original<typeof import("../../chat/display")>();
  return {
    ...real,
    splitTurnSegments: (blocks: Parameters<typeof real.splitTurnSegments>[0]) => {
      drawn.segments.push(blocks.map((b) => (b.kind === "tool" ? b.id : b.text)).join("|"));
      return real.splitTurnSegments(blocks);
    },
  };
});
vi.mock("../../markdown/links", async (original) => {
  const real = await original<typeof import("../../markdown/links")>();
  return { ...real, detectFileLinks: (text: string) => (drawn.searched.push(text), real.detectFileLinks(text)) };
});

vi.mock("../../appearance/icons", async (original) => {
  const real = await original<typeof import("../../appearance/icons")>();
  return { ...real, ThumbsUpIcon: (props: Parameters<typeof real.ThumbsUpIcon>[0]) => ((drawn.rows += 1), real.ThumbsUpIcon(props)) };
});

vi.mock("./ChunkedMarkdown", async (original) => {
  const real = await original<typeof import("./ChunkedMarkdown")>();
  return { ...real, ChunkedMarkdown: (props: Parameters<typeof real.ChunkedMarkdown>[0]) => (drawn.texts.push(props.text), real.ChunkedMarkdown(props)) };
});

afterEach(cleanup);

const user = (id: string): ChatItem => ({ kind: "user", id, text: "go on" });
const answer = (id: string, text: string, streaming = false) => assistant(id, [{ kind: "text", text }], { streaming });

/** The props a parent gives on each draw: new callbacks every time, as a shell's inline arrows are. */
function props(items: ChatItem[]): MessageListProps {
  return {
    workspaceMode: "coding", items, running: true, project: "/p", recent: [], sessions: [], scrollSignal: 0, canBranch: true,
    dialogs: [], shell: "bash",
    onBranch: () => {}, onAtBottomChange: () => {}, onOpenFolder: () => {}, onPickRecent: () => {}, onUsePrompt: () => {},
    onInspect: () => {}, onReuseText: () => {}, onAnswer: () => {}, onOpenBrowser: () => {}, onStopShell: () => {},
  };
}

describe("a streamed delta", () => {
  it("redraws only the streaming message, and parses again only its unfinished block", () => {
    const earlier: ChatItem[] = [
      user("u1"),
      answer("a1", "The first answer names src/one.ts."),
      user("u2"),
      assistant("a2", [{ kind: "text", text: "Editing" }, tool("t1", "edit", { path: "b.ts" })]),
      answer("a3", "Done with ./build.sh."),
      user("u3"),
    ];
    const streamed = "# Plan\n\nFirst src/a.ts\n\nthen src/b";
    const view = render(inEnglish(<MessageList {...props([...earlier, answer("a4", streamed, true)])} />));
    drawn.segments.length = 0;
    drawn.searched.length = 0;

    view.rerender(inEnglish(<MessageList {...props([...earlier, answer("a4", `${streamed}.ts now`, true)])} />));
    expect(drawn.segments).toEqual([`${streamed}.ts now`]);
    expect(drawn.searched).toEqual(["then src/b.ts now"]);
    expect([...document.querySelectorAll(".md-file-link")].map((b) => b.textContent)).toEqual([
      "src/one.ts", "./build.sh", "src/a.ts", "src/b.ts",
    ]);
  });
});

describe("the end of a stream in a long conversation", () => {
  const earlier = (count: number): ChatItem[] =>
    Array.from({ length: count }, (_, i) => [user(`u${i}`), answer(`a${i}`, `Answer ${i} names src/f${i}.ts.\n\nA second paragraph.`)]).flat();

  it.each([
    { change: "the branch control alone", from: { running: false, canBranch: true }, to: { running: false, canBranch: false } },
    { change: "the run and the branch control, as a stream ends", from: { running: true, canBranch: false }, to: { running: false, canBranch: true } },
  ])("redraws no finished message, only its branch control: $change", ({ from, to }) => {
    const items = [...earlier(30), user("last"), answer("live", "The last answer.", true)];
    const view = render(inEnglish(<MessageList {...props(items)} {...from} />));
    const done = [...items.slice(0, -1), answer("live", "The last answer.")];
    view.rerender(inEnglish(<MessageList {...props(done)} {...from} />));
    drawn.segments.length = 0;
    drawn.searched.length = 0;
    drawn.texts.length = 0;
    drawn.rows = 0;

    view.rerender(inEnglish(<MessageList {...props(done)} {...to} />));
    expect(drawn.rows).toBe(0);
    expect(drawn.segments).toEqual([]);
    expect(drawn.texts).toEqual([]);
    expect(drawn.searched).toEqual([]);
    const branches = [...document.querySelectorAll<HTMLButtonElement>('button[aria-label="Create a new branch from here"]')];
    expect(branches).toHaveLength(31);
    expect(branches.every((b) => b.disabled === !to.canBranch)).toBe(true);
  });
});
