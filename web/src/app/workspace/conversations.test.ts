import { describe, expect, it } from "vitest";
import { emptyChatState } from "../../chat/state";
import type { ChatState } from "../../chat/types";
import type { SessionSummary } from "../../shell/bridge";
import {
  conversationTitle,
  findReusableDraft,
  needsSessionPolling,
  rememberRecent,
  runtimeToShow,
  sessionMarks,
  sessionsWithPending,
  type RuntimeView,
} from "./conversations";

let n = 0;
const rt = (over: Omit<Partial<RuntimeView>, "chat"> & { chat?: Partial<ChatState> } = {}): RuntimeView => ({
  id: `rt${++n}`,
  project: "/p",
  draft: true,
  starting: false,
  crashed: null,
  ...over,
  chat: { ...emptyChatState, ...over.chat },
});
const user = (text: string) => ({ kind: "user" as const, id: "u", text });
const dialog = { id: "d1" } as ChatState["dialogs"][number];

describe("which conversation a folder shows", () => {
  it("a lively conversation wins over an earlier draft", () => {
    const draft = rt();
    const running = rt({ draft: false, chat: { running: true } });
    expect(runtimeToShow([draft, running], "/p")).toBe(running);
  });

  it("an untouched draft is reused; a draft with items, dialogs or a queue is not", () => {
    const used = rt({ chat: { items: [user("hi")] } });
    const asking = rt({ chat: { dialogs: [dialog] } });
    const queued = rt({ chat: { queued: [{ kind: "followUp", text: "x" }] } });
    const fresh = rt();
    expect(findReusableDraft([used, queued, fresh], "/p")).toBe(fresh);
    expect(findReusableDraft([used, queued], "/p")).toBeUndefined();
    expect(runtimeToShow([asking, fresh], "/p")).toBe(asking);
  });

  it.each([
    ["starting", { starting: true }],
    ["crashed", { crashed: "exit 1" }],
    ["not a draft", { draft: false }],
    ["of another folder", { project: "/q" }],
  ])("a draft that is %s is not reused", (_, over) => {
    expect(findReusableDraft([rt(over as Partial<RuntimeView>)], "/p")).toBeUndefined();
  });

  it("a folder whose only conversation crashed gets none, so a new one starts", () => {
    expect(runtimeToShow([rt({ draft: false, crashed: "" })], "/p")).toBeUndefined();
  });

  it("a saved conversation that is idle and healthy is shown again", () => {
    const saved = rt({ draft: false, sessionFile: "/s1", chat: { items: [user("a")] } });
    expect(runtimeToShow([saved], "/p")).toBe(saved);
  });
});

describe("rememberRecent", () => {
  it("puts a new folder in front, keeps a known one in place, holds at most 12", () => {
    const twelve = Array.from({ length: 12 }, (_, i) => `/f${i}`);
    expect(rememberRecent(twelve, "/f5")).toBe(twelve);
    const next = rememberRecent(twelve, "/new");
    expect(next).toHaveLength(12);
    expect(next[0]).toBe("/new");
    expect(next).not.toContain("/f11");
  });
});

describe("session list rows", () => {
  const listed: SessionSummary[] = [{ path: "/s/old.jsonl", id: "o", title: "Old", modified_ms: 1, parent_path: null }];

  it("a new conversation's unlisted file comes first, titled by its first message cut at 80", () => {
    const long = `  first\n\tline ${"x".repeat(100)}`;
    const rows = sessionsWithPending(listed, [rt({ sessionFile: "/s/new.jsonl", chat: { items: [user(long)] } })], "/p", 42);
    expect(rows).toHaveLength(2);
    expect(rows[0]).toMatchObject({ path: "/s/new.jsonl", id: "pending", modified_ms: 42, parent_path: null });
    expect(rows[0]!.title).toHaveLength(80);
    expect(rows[0]!.title.startsWith("first line xx")).toBe(true);
    expect(rows[0]!.title.endsWith("…")).toBe(true);
  });

  it.each([
    ["already listed", rt({ sessionFile: "/s/old.jsonl", chat: { items: [user("a")] } })],
    ["without a user message", rt({ sessionFile: "/s/new.jsonl" })],
    ["with a blank first message", rt({ sessionFile: "/s/new.jsonl", chat: { items: [user("  \n ")] } })],
    ["of another folder", rt({ project: "/q", sessionFile: "/s/new.jsonl", chat: { items: [user("a")] } })],
  ])("no pending row for a conversation %s", (_, runtime) => {
    expect(sessionsWithPending(listed, [runtime], "/p", 0)).toBe(listed);
  });

  it("polls while a running conversation's file is not listed", () => {
    const running = rt({ sessionFile: "/s/new.jsonl", chat: { running: true } });
    expect(needsSessionPolling([running], "/p", listed)).toBe(true);
    expect(needsSessionPolling([running], "/p", [...listed, { ...listed[0]!, path: "/s/new.jsonl" }])).toBe(false);
    expect(needsSessionPolling([running], null, listed)).toBe(false);
  });

  it("marks a conversation with a dialog waiting, else a running or starting one running", () => {
    const marks = sessionMarks([
      rt({ sessionFile: "/a", chat: { running: true, dialogs: [dialog] } }),
      rt({ sessionFile: "/b", chat: { running: true } }),
      rt({ sessionFile: "/c", starting: true }),
      rt({ sessionFile: "/d" }),
    ]);
    expect([...marks.waiting]).toEqual(["/a"]);
    expect([...marks.running]).toEqual(["/b", "/c"]);
  });
});

describe("conversationTitle", () => {
  it.each([
    ["the session name first", rt({ sessionFile: "/s/old.jsonl", chat: { sessionName: "Named", items: [user("x")] } }), "Named"],
    ["then the listed title", rt({ sessionFile: "/s/old.jsonl", chat: { items: [user("x")] } }), "Old"],
    ["then the first message, 64 characters", rt({ chat: { items: [user("y".repeat(70))] } }), "y".repeat(64)],
    ["else none", rt(), undefined],
  ])("%s", (_, runtime, expected) => {
    const listed: SessionSummary[] = [{ path: "/s/old.jsonl", id: "o", title: "Old", modified_ms: 1, parent_path: null }];
    expect(conversationTitle(runtime, listed)).toBe(expected);
  });
});
