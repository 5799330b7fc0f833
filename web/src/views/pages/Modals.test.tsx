import { fireEvent, screen, waitFor } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { renderEn } from "../testing/render";
import { NewTaskModal } from "./NewTaskModal";
import { SearchModal, type SearchModalProps } from "./SearchModal";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("NewTaskModal", () => {
  const setup = (createWorkspace = vi.fn(async (_: string | null) => "/ws/new"), chooseFolder = vi.fn(async () => null as string | null)) => {
    const props = { recent: ["/a/one", "/a/two"], onSelectProject: vi.fn(), onClose: vi.fn(), createWorkspace, chooseFolder };
    renderEn(<NewTaskModal {...props} />);
    return props;
  };

  it("a name of blanks creates a workspace with no name, then opens it and closes", async () => {
    const props = setup();
    fireEvent.input(screen.getByPlaceholderText("Workspace name (optional)"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Create & Start" }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(props.createWorkspace).toHaveBeenCalledWith(null);
    expect(props.onSelectProject).toHaveBeenCalledWith("/ws/new");
  });

  it("while creating nothing closes it; a failure shows its text and enables the controls", async () => {
    const pending = deferred<string>();
    const props = setup(vi.fn(() => pending.promise));
    fireEvent.click(screen.getByRole("button", { name: "Create & Start" }));
    expect(screen.getByRole("button", { name: "Creating…" })).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.mouseDown(document.querySelector(".overlay")!);
    expect(props.onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Choose Folder…" }) as HTMLButtonElement).disabled).toBe(true);
    pending.reject("folder exists");
    await screen.findByText("folder exists");
    expect((screen.getByRole("button", { name: "Create & Start" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalled();
  });

  it("while the folder dialog is open the create button does not claim to be creating", async () => {
    const dialog = deferred<string | null>();
    setup(undefined, vi.fn(() => dialog.promise));
    fireEvent.click(screen.getByRole("button", { name: "Choose Folder…" }));
    const create = screen.getByRole("button", { name: "Create & Start" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    expect(screen.queryByText("Creating…")).toBe(null);
    dialog.resolve(null);
    await waitFor(() => expect(create.disabled).toBe(false));
  });

  it("a cancelled folder dialog leaves it open; a recent folder opens at once", async () => {
    const props = setup();
    fireEvent.click(screen.getByRole("button", { name: "Choose Folder…" }));
    await waitFor(() => expect(props.chooseFolder).toHaveBeenCalledWith("Choose a project folder"));
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTitle("/a/two"));
    expect(props.onSelectProject).toHaveBeenCalledWith("/a/two");
    expect(props.onClose).toHaveBeenCalled();
  });
});

describe("SearchModal", () => {
  const setup = () => {
    const props: SearchModalProps = {
      recent: ["/home/me/app"],
      sessions: [{ path: "/s/1", id: "1", title: "Fix the login", modified_ms: 0, parent_path: null }],
      memory: null,
      automations: [{ id: "a", name: "Login audit", description: "", prompt: "audit", mode: "cowork" }],
      sites: [{ id: "s", name: "Docs", url: "http://docs", kind: "App" }],
      onPickFolder: vi.fn(),
      onPickSession: vi.fn(),
      onOpenMemory: vi.fn(),
      onRunAutomation: vi.fn(),
      onOpenSite: vi.fn(),
      onClose: vi.fn(),
    };
    renderEn(<SearchModal {...props} />);
    return props;
  };

  it("groups results in order; a click acts and closes", () => {
    const props = setup();
    fireEvent.input(screen.getByPlaceholderText("Search chats & folders…"), { target: { value: "LOGIN" } });
    const titles = [...document.querySelectorAll(".search-group-title")].map((e) => e.textContent);
    expect(titles).toEqual(["Recent conversations", "Automations"]);
    fireEvent.click(screen.getByText("Login audit"));
    expect(props.onRunAutomation).toHaveBeenCalledWith(props.automations[0]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("says when nothing matches, and Escape closes", () => {
    const props = setup();
    fireEvent.input(screen.getByPlaceholderText("Search chats & folders…"), { target: { value: "zzz" } });
    expect(screen.getByText("No results match your search.")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalled();
  });
});
