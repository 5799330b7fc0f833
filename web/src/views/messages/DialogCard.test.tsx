import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DialogRequest } from "../../chat/types";
import { DialogCard } from "./DialogCard";
import { inEnglish, permissionDialog, questionDialog } from "./test_support";

afterEach(cleanup);

function show(dialog: DialogRequest, first = true) {
  const onAnswer = vi.fn();
  render(inEnglish(<DialogCard dialog={dialog} first={first} onAnswer={onAnswer} />));
  return onAnswer;
}

describe("question cards", () => {
  it("answers a single choice at once with that label", () => {
    const onAnswer = show(questionDialog("d1"));
    fireEvent.click(screen.getByText("Core"));
    expect(onAnswer).toHaveBeenCalledWith("d1", { value: '{"selected":["Core"]}' });
    expect(screen.queryByText("Confirm")).toBeNull();
  });

  it("sends a typed answer with an empty selection when a custom answer is allowed", () => {
    const onAnswer = show(questionDialog("d1", { custom: true }));
    const send = screen.getByText("Send answer") as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    fireEvent.input(screen.getByLabelText("Or type your own answer"), { target: { value: "  both  " } });
    fireEvent.submit(send.closest("form")!);
    expect(onAnswer).toHaveBeenCalledWith("d1", { value: '{"selected":[],"custom":"both"}' });
  });

  it("collects several labels before confirming a multiple-choice question", () => {
    const onAnswer = show(questionDialog("d1", { multiple: true, index: 2, total: 3 }));
    expect(screen.getByText("2 of 3")).toBeTruthy();
    expect(screen.getByText("Select all that apply")).toBeTruthy();
    const confirm = screen.getByText("Confirm") as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    fireEvent.click(screen.getByText("Web"));
    fireEvent.click(screen.getByText("Core"));
    fireEvent.click(screen.getByText("Web"));
    expect(onAnswer).not.toHaveBeenCalled();
    fireEvent.click(confirm);
    expect(onAnswer).toHaveBeenCalledWith("d1", { value: '{"selected":["Core"]}' });
  });

  it("dismisses with a cancel", () => {
    const onAnswer = show(questionDialog("d1"));
    fireEvent.click(screen.getByText("Dismiss"));
    expect(onAnswer).toHaveBeenCalledWith("d1", { cancelled: true });
  });
});

describe("permission cards", () => {
  it.each([
    { why: "protected", heading: "This touches a sensitive file or folder. Allow it?", warn: true },
    { why: "dangerous", heading: "This command can be destructive. Run it?", warn: true },
    { why: "edit", heading: "Allow this edit?", warn: false },
    { why: "whatever", heading: "Allow this tool call?", warn: false },
  ])("$why", ({ why, heading, warn }) => {
    show(permissionDialog("p", { why }));
    expect(screen.getByText(heading)).toBeTruthy();
    expect(document.querySelector(".question-card-warn") !== null).toBe(warn);
    expect(screen.getByText("Deny").classList.contains("btn-danger")).toBe(warn);
  });

  it("answers with the meta's choices and offers the session choice only when there is one", () => {
    const onAnswer = show(permissionDialog("p", { choices: { once: "Y", session: "S", deny: "N" } }));
    expect(screen.getByLabelText("What will run").textContent).toBe("rm -rf build");
    // the label is shown, not only announced
    expect(screen.getByText("What will run").tagName).not.toBe("CODE");
    for (const label of ["Allow once", "Allow for this session", "Deny"]) fireEvent.click(screen.getByText(label));
    expect(onAnswer.mock.calls).toEqual([["p", { value: "Y" }], ["p", { value: "S" }], ["p", { value: "N" }]]);
    cleanup();
    show(permissionDialog("p"));
    expect(screen.queryByText("Allow for this session")).toBeNull();
  });
});

describe("extension dialogs", () => {
  it.each([
    { dialog: { method: "select", options: ["One", "Two"] }, press: "Two", answer: { value: "Two" } },
    { dialog: { method: "confirm" }, press: "No", answer: { confirmed: false } },
    { dialog: { method: "input", prefill: "draft" }, press: "OK", answer: { value: "draft" } },
    { dialog: { method: "editor", prefill: "long\ntext" }, press: "OK", answer: { value: "long\ntext" } },
  ] as const)("$dialog.method", ({ dialog, press, answer }) => {
    const onAnswer = show({ id: "x", title: "Heading\n detail ", message: "Body", ...dialog } as DialogRequest);
    expect(screen.getByText("Heading")).toBeTruthy();
    expect(screen.getByText("detail")).toBeTruthy();
    expect(screen.getByText("Body")).toBeTruthy();
    expect(screen.queryByText("Dismiss") !== null).toBe(dialog.method === "input" || dialog.method === "editor");
    fireEvent.click(screen.getByText(press));
    expect(onAnswer).toHaveBeenCalledWith("x", answer);
  });
});

describe("Escape", () => {
  const escape = () => fireEvent.keyDown(window, { key: "Escape" });

  it("with the focus on the page cancels only the conversation's first dialog", () => {
    const onAnswer = vi.fn();
    render(
      inEnglish(
        <>
          <DialogCard dialog={questionDialog("first")} first onAnswer={onAnswer} />
          <DialogCard dialog={questionDialog("second")} first={false} onAnswer={onAnswer} />
        </>,
      ),
    );
    escape();
    expect(onAnswer.mock.calls).toEqual([["first", { cancelled: true }]]);
  });

  it("cancels the card that holds the focus even when it is not the first", () => {
    const onAnswer = show(questionDialog("d", { custom: true }), false);
    (screen.getByLabelText("Or type your own answer") as HTMLInputElement).focus();
    escape();
    expect(onAnswer).toHaveBeenCalledWith("d", { cancelled: true });
  });

  it.each([
    ['<div role="menu"></div>'],
    ['<div role="listbox"></div>'],
    ['<div aria-modal="true"></div>'],
    ['<div class="overlay"></div>'],
    // a popover such as the review's jump list or the permission menu
    ['<div role="dialog"></div>'],
  ])("does nothing while %s is open", (html) => {
    const onAnswer = show(questionDialog("d"));
    const holder = document.createElement("div");
    holder.innerHTML = html;
    document.body.appendChild(holder);
    escape();
    holder.remove();
    expect(onAnswer).not.toHaveBeenCalled();
  });

  it("leaves a key another handler already took", () => {
    const onAnswer = show(questionDialog("d"));
    const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    event.preventDefault();
    window.dispatchEvent(event);
    expect(onAnswer).not.toHaveBeenCalled();
  });
});
