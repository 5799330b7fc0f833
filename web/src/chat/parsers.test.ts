import { describe, expect, it } from "vitest";
import { parseCapabilities, parsePermissionMeta, parseQuestionMeta, parseTodos, todoProgress } from "./parsers";

const j = (v: unknown) => JSON.stringify(v);
const permission = { toolCallId: "t1", tool: "edit", why: "edit", call: "a.ts", choices: { once: "Once", deny: "No" } };

describe("parsePermissionMeta", () => {
  it.each<[string, unknown, unknown]>([
    ["a minimal meta", j(permission), permission],
    ["with a session label and parent", j({ ...permission, parentToolCallId: "p", choices: { ...permission.choices, session: "Always" } }),
      { ...permission, parentToolCallId: "p", choices: { once: "Once", deny: "No", session: "Always" } }],
    ["a parent that is not text is dropped", j({ ...permission, parentToolCallId: 4 }), permission],
    ["a session label that is not text", j({ ...permission, choices: { ...permission.choices, session: 1 } }), null],
    ["a missing deny label", j({ ...permission, choices: { once: "Once" } }), null],
    ["a missing call", j({ ...permission, call: undefined }), null],
    ["not JSON", "{", null],
    ["not a text", 42, null],
  ])("%s", (_n, text, expected) => {
    expect(parsePermissionMeta(text)).toEqual(expected);
  });
});

describe("parseQuestionMeta", () => {
  const question = { toolCallId: "q1", index: 1, total: 2, header: "Stack", question: "Which one?", options: [{ label: "A" }, { label: "B", description: "" }] };
  const read = { ...question, options: [{ label: "A" }, { label: "B" }], multiple: false, custom: true };
  it.each<[string, unknown, unknown]>([
    ["a question", question, read],
    ["multiple and custom as given", { ...question, multiple: true, custom: false }, { ...read, multiple: true, custom: false }],
    ["multiple not true and custom not false", { ...question, multiple: "yes", custom: 0 }, read],
    ["a description kept", { ...question, options: [{ label: "A", description: "first" }] }, { ...read, options: [{ label: "A", description: "first" }] }],
    ["index above total", { ...question, index: 3 }, null],
    ["index 0", { ...question, index: 0 }, null],
    ["an infinite total", { ...question, total: "2" }, null],
    ["a blank header", { ...question, header: "  " }, null],
    ["an empty tool call id", { ...question, toolCallId: "" }, null],
    ["no options", { ...question, options: [] }, null],
    ["one blank option label", { ...question, options: [{ label: "A" }, { label: " " }] }, null],
  ])("%s", (_n, value, expected) => {
    expect(parseQuestionMeta(j(value))).toEqual(expected);
  });
});

describe("parseTodos and todoProgress", () => {
  it("keeps only well-formed rows, trimmed", () => {
    const rows = parseTodos(j({
      todos: [
        { content: "  write tests ", status: "completed", priority: "high" },
        { content: "ship", status: "in_progress", priority: "medium" },
        { content: " ", status: "pending", priority: "low" },
        { content: "x", status: "blocked", priority: "low" },
        { content: "y", status: "pending", priority: "urgent" },
        "z",
      ],
    }));
    expect(rows).toEqual([
      { content: "write tests", status: "completed", priority: "high" },
      { content: "ship", status: "in_progress", priority: "medium" },
    ]);
    expect(todoProgress(rows ?? [])).toEqual({ done: 1, total: 2 });
  });

  it.each([["not JSON", "todos"], ["no list", j({ todos: {} })], ["a list at the top", j([])]])("reads %s as nothing", (_n, text) => {
    expect(parseTodos(text)).toBeNull();
  });
});

describe("parseCapabilities", () => {
  it("fills defaults and drops entries without a name", () => {
    expect(parseCapabilities(j({
      platform: "linux",
      shell: "zsh",
      tools: [{ name: "read", description: "Read", active: true, source: "builtin" }, { name: "grep", active: "yes" }, { description: "nameless" }],
      mcp: [{ name: "db", tools: 4, status: "connecting" }, { name: "web", tools: "many", status: "odd" }, 3],
    }))).toEqual({
      platform: "linux",
      shell: "bash",
      tools: [
        { name: "read", description: "Read", active: true, source: "builtin" },
        { name: "grep", description: "", active: false, source: "" },
      ],
      mcp: [
        { name: "db", tools: 4, status: "connecting" },
        { name: "web", tools: 0, status: "connected" },
      ],
    });
  });

  it.each([
    ["missing lists", j({ platform: "win32", shell: "powershell" }), { platform: "win32", shell: "powershell", tools: [], mcp: [] }],
    ["no platform", j({ shell: "bash" }), null],
    ["not JSON", "nope", null],
  ])("%s", (_n, text, expected) => {
    expect(parseCapabilities(text)).toEqual(expected);
  });
});
