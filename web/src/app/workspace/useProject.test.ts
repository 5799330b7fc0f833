import { act, renderHook } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LatestValues } from "../../runtime";
import { LATEST } from "../../runtime/testing/fake_agent";
import { sharedFake as fake } from "../../shell/testing/fake_native";
import { useProject } from "./useProject";

vi.mock("../../shell/native", async () => {
  const m = await import("../../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const row = (path: string) => ({ path, id: path, title: path, modified_ms: 1, parent_path: null });

/** Answers of the three folder commands that arrive when the test says so, per folder. */
function lateAnswers() {
  const pending = new Map<string, (() => void)[]>();
  const later = (folder: string, value: unknown) =>
    new Promise((resolve) => pending.set(folder, [...(pending.get(folder) ?? []), () => resolve(value)]));
  fake.answers.set("list_sessions", (args) => later(String(args?.cwd), [row(`${String(args?.cwd)}/s.jsonl`)]));
  fake.answers.set("git_info", (args) => later(String(args?.cwd), { branch: `on ${String(args?.cwd)}`, dirty: 1 }));
  fake.answers.set("list_project_files", (args) => later(String(args?.cwd), [`${String(args?.cwd)}/f`]));
  return (folder: string) => act(() => pending.get(folder)?.forEach((answer) => answer()));
}

let latest: LatestValues;
const mount = () => renderHook(() => useProject(["/r"], () => latest));

beforeEach(() => {
  fake.reset();
  latest = { ...LATEST, project: null };
});

describe("the project's folder-bound answers", () => {
  it.each([
    ["the left folder answers last", ["/b", "/a"]],
    ["the left folder answers first", ["/a", "/b"]],
  ])("only the current folder's answers are kept when %s", async (_, order) => {
    const answer = lateAnswers();
    const { result } = mount();
    act(() => result.current.open("/a"));
    act(() => result.current.open("/b"));
    for (const folder of order) await answer(folder);
    await settle();
    const { folder, git, files, listed } = result.current;
    expect({ folder, git, files, listed: listed.map((s) => s.path) }).toEqual({
      folder: "/b",
      git: { branch: "on /b", dirty: 1 },
      files: ["/b/f"],
      listed: ["/b/s.jsonl"],
    });
  });

  it("a new folder is the latest project at once and shows nothing of the old one while it is asked for", async () => {
    fake.answers.set("list_sessions", () => [row("/a/s.jsonl")]);
    fake.answers.set("git_info", () => ({ branch: "main", dirty: 0 }));
    fake.answers.set("list_project_files", () => ["x"]);
    const { result } = mount();
    act(() => result.current.open("/a"));
    await settle();
    lateAnswers();
    act(() => result.current.open("/b"));
    expect(latest.project).toBe("/b");
    const { git, files, listed } = result.current;
    expect({ git, files, listed }).toEqual({ git: null, files: [], listed: [] });
    expect(result.current.listedNow()).toEqual([]);
  });

  it.each([
    ["failing commands", () => Promise.reject(new Error("git is missing"))],
    ["answers of the wrong shape", () => null],
  ])("%s count as empty results", async (_, answer) => {
    for (const command of ["list_sessions", "git_info", "list_project_files"]) fake.answers.set(command, answer);
    const { result } = mount();
    act(() => result.current.open("/a"));
    await settle();
    const { git, files, listed } = result.current;
    expect({ git, files, listed }).toEqual({ git: { branch: null, dirty: 0 }, files: [], listed: [] });
  });
});

describe("the recent folders", () => {
  it("a folder goes to the front unless it is already there", () => {
    const { result } = mount();
    act(() => result.current.remember("/n"));
    act(() => result.current.remember("/r"));
    expect(result.current.recent).toEqual(["/n", "/r"]);
  });
});
