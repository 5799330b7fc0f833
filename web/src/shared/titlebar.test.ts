import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedFake as fake } from "../shell/testing/fake_native";
import { onTitleBarDoubleClick, onTitleBarMouseDown } from "./titlebar";

vi.mock("../shell/native", async () => {
  const m = await import("../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

beforeEach(() => {
  fake.reset();
  document.body.innerHTML = `<header id="bar"><span id="title">Title</span><button id="btn"><svg id="icon"></svg></button><div role="tab" id="tab"></div></header>`;
});

const at = (id: string) => document.getElementById(id)!;

describe("title-bar handlers", () => {
  const down: [string, string, MouseEventInit, boolean][] = [
    ["primary press on the empty bar drags", "bar", { button: 0, detail: 1 }, true],
    ["press on text inside the bar drags", "title", { button: 0, detail: 1 }, true],
    ["press on a button does not", "btn", { button: 0, detail: 1 }, false],
    ["press on an icon inside a button does not", "icon", { button: 0, detail: 1 }, false],
    ["press on a tab does not", "tab", { button: 0, detail: 1 }, false],
    ["secondary button does not", "bar", { button: 2, detail: 1 }, false],
    ["second press of a double click does not", "bar", { button: 0, detail: 2 }, false],
  ];
  it.each(down)("%s", (_, id, init, drags) => {
    const event = new MouseEvent("mousedown", { ...init, bubbles: true, cancelable: true });
    Object.defineProperty(event, "target", { value: at(id) });
    onTitleBarMouseDown(event);
    expect(fake.calls.map((c) => c.command)).toEqual(drags ? ["window_drag"] : []);
    expect(event.defaultPrevented).toBe(drags);
  });

  it.each([
    ["bar", true],
    ["btn", false],
  ])("double click on %s toggles maximize: %s", (id, toggles) => {
    const event = new MouseEvent("dblclick", { bubbles: true });
    Object.defineProperty(event, "target", { value: at(id) });
    onTitleBarDoubleClick(event);
    expect(fake.calls.map((c) => c.command)).toEqual(toggles ? ["window_toggle_maximize"] : []);
  });
});
