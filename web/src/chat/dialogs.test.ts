import { describe, expect, it } from "vitest";
import { emptyChatState, reduceChat } from "./state";
import { applyAll, ui } from "./testing/run";
import { deepFreeze } from "./testing/freeze";

const j = (v: unknown) => JSON.stringify(v);
const permission = ui({ method: "setStatus", statusKey: "zandrel-permission", statusText: j({
  toolCallId: "t1", parentToolCallId: "task1", tool: "bash", why: "dangerous", call: "rm", choices: { once: "Yes", session: "Always", deny: "No" },
}) });
const question = ui({ method: "setStatus", statusKey: "zandrel-question", statusText: j({
  toolCallId: "t2", index: 1, total: 1, header: "Pick", question: "Which?", options: [{ label: "Red" }, { label: "Blue" }],
}) });

describe("dialogs", () => {
  it.each<[string, unknown[], { permission: boolean; question: boolean }]>([
    ["a select matching the permission", [permission, ui({ id: "d", method: "select", options: ["Yes", "Always", "No"] })], { permission: true, question: false }],
    ["a select missing the session label", [permission, ui({ id: "d", method: "select", options: ["Yes", "No"] })], { permission: false, question: false }],
    ["a select matching the question", [question, ui({ id: "d", method: "select", options: ["Red", "Blue"] })], { permission: false, question: true }],
    ["a select with the labels in another order", [question, ui({ id: "d", method: "select", options: ["Blue", "Red"] })], { permission: false, question: false }],
    ["an input after a permission", [permission, ui({ id: "d", method: "input" })], { permission: false, question: false }],
  ])("%s", (_n, records, expected) => {
    const state = applyAll(records);
    const dialog = state.dialogs[0];
    expect({ permission: dialog?.permission !== undefined, question: dialog?.question !== undefined }).toEqual(expected);
    expect(state.permissionMeta).toBeUndefined();
    expect(state.questionMeta).toBeUndefined();
  });

  it("reads the dialog's fields by type", () => {
    const state = applyAll([ui({ id: 9, method: "editor", title: 3, message: "Edit", options: ["a", 2, null], placeholder: 1, prefill: "x", timeout: 5000 })]);
    expect(state.dialogs).toEqual([{ id: "9", method: "editor", title: "", message: "Edit", options: ["a", "2", ""], prefill: "x", timeout: 5000 }]);
  });

  it("removes dialogs by id, and the dialogs bound to an ended tool call", () => {
    const state = applyAll([
      permission, ui({ id: "p", method: "select", options: ["Yes", "Always", "No"] }),
      ui({ id: "plain", method: "confirm", title: "Sure?" }),
      question, ui({ id: "q", method: "select", options: ["Red", "Blue"] }),
    ]);
    expect(applyAll([{ type: "tool_execution_end", toolCallId: "task1" }], state).dialogs.map((d) => d.id)).toEqual(["plain", "q"]);
    expect(applyAll([{ type: "tool_execution_end", toolCallId: "t2" }], state).dialogs.map((d) => d.id)).toEqual(["p", "plain"]);
    expect(reduceChat(state, { type: "dialog_done", id: "plain" }).dialogs.map((d) => d.id)).toEqual(["p", "q"]);
    expect(reduceChat(state, { type: "dialog_done", id: "none" })).toBe(state);
  });
});

describe("status, widgets, editor text and notices", () => {
  it("keeps plain status keys and removes them on an empty text", () => {
    const on = applyAll([ui({ method: "setStatus", statusKey: "zandrel-plan", statusText: "on" })]);
    expect(on.status).toEqual({ "zandrel-plan": "on" });
    expect(applyAll([ui({ method: "setStatus", statusKey: "zandrel-plan", statusText: "" })], on).status).toEqual({});
    expect(applyAll([ui({ method: "setStatus", statusKey: "zandrel-plan" })], on).status).toEqual({});
  });

  it("reads to-dos: a non-text clears, a bad text keeps the list", () => {
    const todos = applyAll([ui({ method: "setStatus", statusKey: "zandrel-todos", statusText: j({ todos: [{ content: "a", status: "pending", priority: "low" }] }) })]);
    expect(todos.todos).toHaveLength(1);
    expect(applyAll([ui({ method: "setStatus", statusKey: "zandrel-todos", statusText: "{bad" })], todos)).toBe(todos);
    expect(applyAll([ui({ method: "setStatus", statusKey: "zandrel-todos" })], todos).todos).toEqual([]);
  });

  it("keeps capabilities when a later text does not parse", () => {
    const caps = applyAll([ui({ method: "setStatus", statusKey: "zandrel-capabilities", statusText: j({ platform: "linux" }) })]);
    expect(caps.capabilities?.platform).toBe("linux");
    expect(applyAll([ui({ method: "setStatus", statusKey: "zandrel-capabilities", statusText: "x" })], caps)).toBe(caps);
    expect(reduceChat(caps, { type: "reset" }).capabilities).toBe(caps.capabilities);
  });

  it("places widgets and removes them on an empty list", () => {
    const below = applyAll([ui({ method: "setWidget", widgetKey: "w", widgetLines: ["a", 1, "b"], widgetPlacement: "belowEditor" })]);
    expect(below.widgets).toEqual({ w: { lines: ["a", "b"], placement: "below" } });
    const above = applyAll([ui({ method: "setWidget", widgetKey: "w", widgetLines: ["c"], widgetPlacement: "aboveEditor" })], below);
    expect(above.widgets.w?.placement).toBe("above");
    expect(applyAll([ui({ method: "setWidget", widgetKey: "w", widgetLines: [] })], above).widgets).toEqual({});
  });

  it("counts editor texts so the same text twice is new", () => {
    const state = applyAll([ui({ method: "set_editor_text", text: "fix it" }), ui({ method: "set_editor_text", text: "fix it" })]);
    expect(state.editorText).toEqual({ n: 2, text: "fix it" });
  });

  it("turns notify requests and agent errors into notices", () => {
    const state = applyAll([
      ui({ method: "notify", message: "Saved", notifyType: "info" }),
      ui({ method: "notify", message: "Careful", notifyType: "warning" }),
      ui({ method: "notify", notifyType: "error" }),
      { type: "auto_retry_end", success: false, finalError: "overloaded" },
      { type: "auto_retry_end", success: false },
      { type: "extension_error", event: "tool_call", error: "boom" },
      { type: "extension_error" },
    ]);
    expect(state.items.map((i) => (i.kind === "notice" ? [i.level, i.text] : null))).toEqual([
      ["info", "Saved"], ["warning", "Careful"], ["error", ""], ["error", "overloaded"], ["error", ""],
      ["error", "tool_call: boom"], ["error", ": "],
    ]);
  });

  it("tracks the session name", () => {
    const named = applyAll([{ type: "session_info_changed", name: "Refactor" }]);
    expect(named.sessionName).toBe("Refactor");
    expect(applyAll([{ type: "session_info_changed", name: null }], named)).not.toHaveProperty("sessionName");
    expect(applyAll([{ type: "session_info_changed" }], deepFreeze(emptyChatState))).toBe(emptyChatState);
  });
});
