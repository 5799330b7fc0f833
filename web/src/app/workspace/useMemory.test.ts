import { act, cleanup, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../../appearance/storage";
import { LATEST } from "../../runtime/testing/fake_agent";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { useMemory } from "./useMemory";

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const STATE = { global: { entries: [], sessions: 1, turns: 2, firstSeenAt: 3 } };
const sent = () =>
  fake.calls.filter((c) => c.command === "memory").map((c) => [c.args?.verb, JSON.parse(String(c.args?.payload))]);

let latest = { ...LATEST };
beforeEach(() => {
  fake.reset();
  localStorage.clear();
  latest = { ...LATEST, project: "/p" };
});
afterEach(cleanup);

describe("the memory state", () => {
  it("lists at mount and again when the project or the section changes, for the latest project", async () => {
    fake.answers.set("memory", () => JSON.stringify({ ok: true, state: STATE }));
    const view = renderHook(({ project, section }) => useMemory(() => latest, project, section), {
      initialProps: { project: "/p" as string | null, section: "chat" },
    });
    await settle();
    view.rerender({ project: "/p", section: "chat" });
    latest.project = "/q";
    view.rerender({ project: "/q", section: "chat" });
    view.rerender({ project: "/q", section: "memory" });
    await settle();
    expect(sent()).toEqual([
      ["list", { cwd: "/p" }],
      ["list", { cwd: "/q" }],
      ["list", { cwd: "/q" }],
    ]);
    expect(view.result.current.state?.global.turns).toBe(2);
  });

  it.each([
    ["a failed list marks memory unavailable", "list", true],
    ["a failed other request does not", "add", false],
  ])("%s", async (_, verb, failed) => {
    fake.answers.set("memory", () => JSON.stringify({ ok: true, state: STATE }));
    const { result } = renderHook(() => useMemory(() => latest, "/p", "chat"));
    await settle();
    fake.answers.set("memory", () => Promise.reject(new Error("no answer")));
    let answer: unknown;
    await act(async () => {
      answer = await result.current.call(verb, {});
    });
    expect([answer, result.current.failed, result.current.state?.global.turns]).toEqual([
      { ok: false, error: "unavailable" },
      failed,
      2,
    ]);
  });

  it.each([
    ["a successful import forgets the old notes and counts them", { ok: true, state: STATE, added: 1 }, 1, false],
    ["a failed import keeps them", { ok: false, error: "unavailable" }, 0, true],
  ])("%s", async (_, answer, migrated, kept) => {
    const notes = [
      { id: "note-arch", title: "Built in", body: "example" },
      { id: "n1", title: " Deploys ", body: " on Fridays " },
    ];
    localStorage.setItem(STORAGE_KEYS.knowledge, JSON.stringify(notes));
    fake.answers.set("memory", (args) => (args?.verb === "import" ? JSON.stringify(answer) : JSON.stringify({ ok: true, state: STATE })));
    const { result } = renderHook(() => useMemory(() => latest, "/p", "chat"));
    await settle();
    expect(sent()[0]).toEqual(["import", { cwd: "/p", notes: ["Deploys: on Fridays"] }]);
    expect([result.current.migrated, localStorage.getItem(STORAGE_KEYS.knowledge) !== null]).toEqual([migrated, kept]);
  });
});
