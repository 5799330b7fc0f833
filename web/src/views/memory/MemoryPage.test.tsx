import { act, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/late";
import { renderEn } from "../testing/render";
import { MemoryPage, type MemoryPageProps } from "./MemoryPage";
import { parseMemoryAnswer, type MemoryResult, type MemoryState } from "./state";

function stateOf(raw: Record<string, unknown>): MemoryState {
  const result = parseMemoryAnswer({ ok: true, state: { global: {}, ...raw } });
  if (!result.ok) throw new Error("fixture is not a state");
  return result.state;
}

const memory = stateOf({
  global: { sessions: 4, turns: 9, entries: [{ id: "g1", kind: "preference", text: "Answer briefly", source: "user", updatedAt: 1 }] },
  workspace: {
    root: "/home/me/app",
    name: "app",
    sessions: 2,
    turns: 5,
    entries: [
      { id: "n1", kind: "fact", text: "Uses pnpm", updatedAt: 2 },
      { id: "n2", kind: "note", text: "Port 5173", updatedAt: 3 },
    ],
  },
  workspaces: [
    { id: "w1", root: "/home/me/app", name: "app", entries: [] },
    { id: "w2", root: "/srv/other", name: "other", lastUsedAt: 0, entries: [{ id: "o1", kind: "overview", text: "A queue service" }] },
  ],
});

function setup(over: Partial<MemoryPageProps> = {}) {
  const onAction = vi.fn(async (): Promise<MemoryResult> => ({ ok: true, state: memory }));
  const props: MemoryPageProps = {
    memory,
    failed: false,
    project: "/home/me/app",
    migrated: 0,
    onAction,
    onOpenSettings: vi.fn(),
    onOpenProject: vi.fn(),
    ...over,
  };
  renderEn(<MemoryPage {...props} />);
  return props;
}

describe("MemoryPage", () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());

  it.each([
    [null, false, "Loading memory…"],
    [null, true, "Memory is not available right now."],
  ])("without a state (failed: %s) shows the right line", (_, failed, text) => {
    setup({ memory: null, failed });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("starts on this workspace with a project, on Global without one", () => {
    setup();
    expect(screen.getByText("Uses pnpm")).toBeTruthy();
    expect(screen.getByText(/app · 2 sessions · 5 runs · 2 notes/)).toBeTruthy();
  });

  it("starts on Global without a project", () => {
    setup({ project: null });
    expect(screen.getByText("Answer briefly")).toBeTruthy();
    expect(screen.getByText("4 sessions · 9 runs · 2 workspaces")).toBeTruthy();
  });

  it("deleting a note needs two clicks, and another note's arming leaves the first armed", async () => {
    const props = setup();
    const trash = () => screen.getAllByRole("button", { name: "Delete" });
    fireEvent.click(trash()[0]!);
    expect(screen.getByText("Click again to delete")).toBeTruthy();
    // The other note still shows its trash button; arming it keeps the first armed.
    fireEvent.click(trash()[0]!);
    expect(screen.getAllByText("Click again to delete")).toHaveLength(2);
    fireEvent.click(screen.getAllByText("Click again to delete")[0]!);
    await waitFor(() => expect(props.onAction).toHaveBeenCalledTimes(1));
    expect(props.onAction).toHaveBeenCalledWith("remove", { scope: "workspace", root: "/home/me/app", id: "n2" });
  });

  it("an armed delete lapses after 3.5 s", () => {
    const props = setup();
    fireEvent.click(screen.getAllByRole("button", { name: "Delete" })[0]!);
    act(() => void vi.advanceTimersByTime(3500));
    expect(screen.queryByText("Click again to delete")).toBe(null);
    expect(props.onAction).not.toHaveBeenCalled();
  });

  it("adds the text as typed with the kind, empties it on success, and shows a failed add's error", async () => {
    const props = setup();
    const field = screen.getByPlaceholderText(/Write something Zandrel should remember/) as HTMLTextAreaElement;
    fireEvent.input(field, { target: { value: "  keep spaces " } });
    fireEvent.change(screen.getByDisplayValue("Note"), { target: { value: "workflow" } });
    fireEvent.click(screen.getByRole("button", { name: "Add note" }));
    await waitFor(() => expect(field.value).toBe(""));
    expect(props.onAction).toHaveBeenCalledWith("add", { scope: "workspace", root: "/home/me/app", text: "  keep spaces ", kind: "workflow" });

    vi.mocked(props.onAction).mockResolvedValueOnce({ ok: false, error: "secret" });
    fireEvent.input(field, { target: { value: "sk-123" } });
    fireEvent.click(screen.getByRole("button", { name: "Add note" }));
    await screen.findByText("That looks like a key, token or password, so it was not saved.");
    expect(field.value).toBe("sk-123");
  });

  it.each([
    [
      "add",
      () => fireEvent.input(screen.getByPlaceholderText(/Write something/), { target: { value: "once" } }),
      () => screen.getByRole("button", { name: "Add note" }),
    ],
    [
      "update",
      () => fireEvent.click(screen.getAllByRole("button", { name: "Edit" })[0]!),
      () => screen.getByRole("button", { name: "Save" }),
    ],
  ])("a double click sends one %s while the first is under way", async (verb, prepare, button) => {
    // The test answers the first request itself, so the second click surely comes before it.
    const answer = deferred<MemoryResult>();
    const onAction = vi.fn(() => answer.promise);
    setup({ onAction });
    prepare();
    const target = button();
    fireEvent.click(target);
    await act(async () => undefined);
    fireEvent.click(target);
    await waitFor(() => expect(onAction).toHaveBeenCalledTimes(1));
    await act(async () => answer.resolve({ ok: true, state: memory }));
    expect(onAction.mock.calls.map((c) => (c as unknown[])[0])).toEqual([verb]);
  });

  it("shows an unknown error code by its key", async () => {
    const props = setup();
    vi.mocked(props.onAction).mockResolvedValueOnce({ ok: false, error: "quota" });
    fireEvent.input(screen.getByPlaceholderText(/Write something/), { target: { value: "x" } });
    fireEvent.click(screen.getByRole("button", { name: "Add note" }));
    await screen.findByText("memory.error.quota");
  });

  it("edits a note: Save sends the new text, Cancel restores the old one", async () => {
    const props = setup();
    fireEvent.click(screen.getAllByRole("button", { name: "Edit" })[1]!);
    const editor = screen.getByDisplayValue("Uses pnpm");
    fireEvent.input(editor, { target: { value: "Uses npm" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByText("Uses pnpm")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Edit" })[1]!);
    fireEvent.input(screen.getByDisplayValue("Uses pnpm"), { target: { value: "Uses yarn" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(props.onAction).toHaveBeenCalledWith("update", { scope: "workspace", root: "/home/me/app", id: "n1", text: "Uses yarn" }),
    );
  });

  it("searching by kind keeps only those notes, and a search that hides all says so", () => {
    setup();
    const search = screen.getByPlaceholderText("Search notes");
    fireEvent.input(search, { target: { value: "fact" } });
    expect(screen.getByText("Uses pnpm")).toBeTruthy();
    expect(screen.queryByText("Port 5173")).toBe(null);
    fireEvent.input(search, { target: { value: "zzz" } });
    expect(screen.getByText("No notes match.")).toBeTruthy();
  });

  it("lists every workspace; forgetting needs two clicks and opening raises the root", async () => {
    const props = setup();
    fireEvent.click(screen.getByRole("tab", { name: /All workspaces/ }));
    expect(screen.getByText("A queue service")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Open" })).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(props.onOpenProject).toHaveBeenCalledWith("/srv/other");
    fireEvent.click(screen.getAllByRole("button", { name: "Forget workspace" })[1]!);
    fireEvent.click(screen.getByRole("button", { name: "Click again to forget it and its notes" }));
    await waitFor(() => expect(props.onAction).toHaveBeenCalledWith("delete_workspace", { root: "/srv/other" }));
  });

  it("status notices follow the settings and the tab", () => {
    setup({ memory: { ...memory, settings: { enabled: true, global: false, workspace: false, learn: false } } });
    expect(screen.getByText(/Learning is off/)).toBeTruthy();
    expect(screen.getByText(/Workspace memory is off/)).toBeTruthy();
    expect(screen.queryByText(/Global memory is off/)).toBe(null);
  });

  it("with memory off shows only the off notice", () => {
    setup({ memory: { ...memory, settings: { enabled: false, global: false, workspace: false, learn: false } } });
    expect(screen.getByText(/Memory is off/)).toBeTruthy();
    expect(screen.queryByText(/Learning is off/)).toBe(null);
  });

  it("the migration notice shows the count and can be dismissed", () => {
    setup({ migrated: 3 });
    expect(screen.getByText("3 notes from the old Knowledge Center were moved to global memory.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText(/Knowledge Center/)).toBe(null);
  });
});
