import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, listen } from "./native";

afterEach(() => {
  delete window.__ZANDREL__;
});

function fakeBridge(overrides: Partial<NonNullable<Window["__ZANDREL__"]>>) {
  window.__ZANDREL__ = {
    invoke: vi.fn(),
    openDialog: vi.fn(),
    listen: vi.fn(async () => 7),
    unlisten: vi.fn(async () => undefined),
    ...overrides,
  };
  return window.__ZANDREL__;
}

describe("native bridge", () => {
  it("rejects with text when there is no bridge", async () => {
    await expect(invoke("app_info")).rejects.toBe("the native bridge is not available");
  });

  it.each([
    ["an Error", new Error("bad agent id"), "bad agent id"],
    ["a string", "no answer", "no answer"],
    ["another value", 42, "42"],
  ])("turns %s into its text", async (_name, thrown, text) => {
    fakeBridge({ invoke: vi.fn(async () => Promise.reject(thrown)) });
    await expect(invoke("agent_stop", { agent: "rt1" })).rejects.toBe(text);
  });

  it("passes the command and an empty argument object by default", async () => {
    const bridge = fakeBridge({ invoke: vi.fn(async () => ({ version: "0.1.0" })) });
    await expect(invoke("app_info")).resolves.toEqual({ version: "0.1.0" });
    expect(bridge.invoke).toHaveBeenCalledWith("app_info", {});
  });

  it("unlistens once however often the returned function is called", async () => {
    const bridge = fakeBridge({});
    const stop = await listen("agent", () => undefined);
    stop();
    stop();
    await Promise.resolve();
    expect(bridge.unlisten).toHaveBeenCalledTimes(1);
    expect(bridge.unlisten).toHaveBeenCalledWith("agent", 7);
  });
});
