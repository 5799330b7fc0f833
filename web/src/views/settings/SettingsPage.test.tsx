import { act, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_UI_PREFS } from "../../appearance";
import { parseMemoryAnswer, type MemoryState } from "../memory/state";
import { deferred, late } from "../testing/late";
import { renderEn } from "../testing/render";
import type { ProvidersDeps } from "./ProvidersSection";
import { SettingsPage } from "./SettingsPage";
import type { SettingsPageProps } from "./types";

function memoryOf(settings: Record<string, boolean>): MemoryState {
  const r = parseMemoryAnswer({
    ok: true,
    state: {
      settings,
      global: { entries: [{ id: "g", text: "a" }] },
      workspace: { root: "/p", entries: [{ id: "w", text: "b" }] },
      workspaces: [{ id: "1", root: "/p", entries: [{ id: "w", text: "b" }] }, { id: "2", root: "/q", entries: [{ id: "x", text: "c" }, { id: "y", text: "d" }] }],
    },
  });
  if (!r.ok) throw new Error("bad fixture");
  return r.state;
}

const noProviders: ProvidersDeps = {
  status: async () => ({ providers: [] }),
  saveKey: async () => ({ ok: true }),
  removeKey: async () => ({ ok: true }),
  openExternal: async () => {},
};

function setup(over: Partial<SettingsPageProps> = {}) {
  const props: SettingsPageProps = {
    version: "1.2.3",
    updater: { status: { key: "settings.updateAuto" }, checking: false, canCheck: true, onCheck: vi.fn() },
    agentDir: "/home/me/.zandrel/agent",
    webUrl: "https://zandrel.example/",
    usage: { account_status: "active", plan: { label: "Pro" } },
    project: "/p",
    git: { branch: "main", dirty: 2 },
    projectFilesCount: 12,
    memory: memoryOf({}),
    initialTab: null,
    models: [],
    model: null,
    mode: "ask",
    thinkingLevel: "low",
    thinkingLevels: [],
    theme: "system",
    uiPrefs: { ...DEFAULT_UI_PREFS },
    onTheme: vi.fn(),
    onUiPrefs: vi.fn(),
    onLanguage: vi.fn(),
    onMode: vi.fn(),
    onModel: vi.fn(),
    onThinkingLevel: vi.fn(),
    onMemory: vi.fn(),
    onOpenMemory: vi.fn(),
    onProvidersChanged: vi.fn(),
    onSignOut: vi.fn(),
    onClose: vi.fn(),
    onOpenExternal: vi.fn(),
    providers: noProviders,
    ...over,
  };
  renderEn(<SettingsPage {...props} />);
  return props;
}

describe("SettingsPage", () => {
  it("opens on Appearance, or on the page it is given; Escape and Back close it", () => {
    const props = setup();
    expect(screen.getByRole("heading", { name: "Appearance" })).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it("the navigation search hides pages and empty groups", () => {
    setup();
    fireEvent.input(screen.getByPlaceholderText("Search settings…"), { target: { value: "mem" } });
    expect(document.querySelectorAll(".settings-nav-item")).toHaveLength(1);
    expect(screen.getByText("Management")).toBeTruthy();
    fireEvent.input(screen.getByPlaceholderText("Search settings…"), { target: { value: "zzz" } });
    expect(document.querySelectorAll(".settings-nav-group")).toHaveLength(0);
  });

  it("appearance controls raise their changes", () => {
    const props = setup();
    fireEvent.click(screen.getByRole("radio", { name: /Mint/ }));
    expect(props.onUiPrefs).toHaveBeenCalledWith({ palette: "mint" });
    fireEvent.change(screen.getByLabelText("Theme mode"), { target: { value: "dark" } });
    expect(props.onTheme).toHaveBeenCalledWith("dark");
    fireEvent.change(screen.getByLabelText("Language"), { target: { value: "de" } });
    expect(props.onLanguage).toHaveBeenCalledWith("de");
    fireEvent.click(screen.getByRole("switch", { name: "Blur and glass effects" }));
    expect(props.onUiPrefs).toHaveBeenCalledWith({ blurEffects: false });
  });

  it.each([
    [{ account_status: "active", plan: { label: "Pro", status: "past_due" } }, ["Your last payment failed"], ["suspended"]],
    [{ plan: { label: "Pro" } }, ["suspended"], ["payment failed"]],
    [null, ["Usage unavailable"], ["suspended"]],
  ])("profile for %j", (usage, shown, hidden) => {
    setup({ usage, initialTab: "profile" });
    for (const text of shown) expect(screen.getByText(new RegExp(text))).toBeTruthy();
    for (const text of hidden) expect(screen.queryByText(new RegExp(text))).toBe(null);
  });

  it("Manage plan opens the billing page in the interface language", () => {
    const props = setup({ initialTab: "profile" });
    fireEvent.click(screen.getByRole("button", { name: "Manage plan" }));
    expect(props.onOpenExternal).toHaveBeenCalledWith("https://zandrel.example/dashboard/billing");
  });

  it("the update check follows the updater", () => {
    const props = setup({ initialTab: "general", updater: { status: { key: "settings.updateOffEnv" }, checking: false, canCheck: false, onCheck: vi.fn() } });
    expect(screen.getByText("Updates are turned off (ZANDREL_NO_UPDATE).")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Check for updates" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Permissions"), { target: { value: "auto" } });
    expect(props.onMode).toHaveBeenCalledWith("auto");
  });

  it("models: a locked model shows its plain name, is disabled and says it needs a plan", () => {
    const props = setup({
      initialTab: "models",
      models: [
        { id: "pro", name: "🔒 Pro", provider: "zandrel" },
        { id: "fast", name: "Fast", provider: "openrouter" },
      ],
      model: { provider: "openrouter", id: "fast" },
      thinkingLevels: ["minimal", "turbo"],
    });
    const locked = screen.getByText("Pro").closest("button") as HTMLButtonElement;
    expect(locked.disabled).toBe(true);
    expect(locked.textContent).toContain("Needs a plan");
    expect(screen.getByText("Fast").closest("button")!.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByText("Fast"));
    expect(props.onModel).toHaveBeenCalledWith(props.models[1]);
    fireEvent.input(screen.getByPlaceholderText("Filter models…"), { target: { value: "fast zzz" } });
    expect(screen.getByText("No models match your filter.")).toBeTruthy();
    expect([...screen.getByLabelText("Thinking effort").querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Minimal", "turbo"]);
  });

  it("memory off disables the other switches, which still show their values", () => {
    const props = setup({ initialTab: "memory", memory: memoryOf({ enabled: false, global: true, workspace: false, learn: true }) });
    const sw = (name: string) => screen.getByRole("switch", { name }) as HTMLButtonElement;
    expect(sw("Persistent memory").disabled).toBe(false);
    expect([sw("Global memory"), sw("Workspace memory"), sw("Learn automatically")].map((s) => [s.disabled, s.getAttribute("aria-checked")])).toEqual([
      [true, "true"],
      [true, "false"],
      [true, "true"],
    ]);
    fireEvent.click(sw("Persistent memory"));
    expect(props.onMemory).toHaveBeenCalledWith("settings", { patch: { enabled: true } });
    expect(screen.getByText("All workspaces: 4 notes in 2 workspaces")).toBeTruthy();
    expect(screen.getByText(/\/home\/me\/\.zandrel\/agent\/memory/)).toBeTruthy();
  });

  describe("clear buttons", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it("share one confirmation: arming another moves it, a second click clears", () => {
      const props = setup({ initialTab: "memory" });
      const buttons = () => screen.getAllByRole("button", { name: /Delete|Click again to confirm/ });
      expect(buttons()).toHaveLength(3);
      fireEvent.click(buttons()[0]!);
      fireEvent.click(buttons()[1]!);
      expect(buttons().map((b) => b.textContent)).toEqual(["Delete", "Click again to confirm", "Delete"]);
      fireEvent.click(buttons()[1]!);
      expect(props.onMemory).toHaveBeenCalledTimes(1);
      expect(props.onMemory).toHaveBeenCalledWith("clear", { scope: "global" });
      fireEvent.click(buttons()[0]!);
      fireEvent.click(buttons()[0]!);
      expect(props.onMemory).toHaveBeenLastCalledWith("clear", { scope: "workspace", root: "/p" });
    });
  });

  it("clear buttons take the danger style only once armed", () => {
    setup({ initialTab: "memory" });
    const buttons = () => screen.getAllByRole("button", { name: /Delete|Click again to confirm/ });
    expect(buttons().map((b) => b.classList.contains("btn-danger"))).toEqual([false, false, false]);
    fireEvent.click(buttons()[2]!);
    expect(buttons().map((b) => b.classList.contains("btn-danger"))).toEqual([false, false, true]);
  });

  it("sends one memory request at a time: a quick second click waits for the answer", async () => {
    // The test answers the first request itself, so the second click surely comes before it.
    const answer = deferred<undefined>();
    const onMemory = vi.fn(() => answer.promise);
    setup({ initialTab: "memory", onMemory });
    const sw = () => screen.getByRole("switch", { name: "Learn automatically" }) as HTMLButtonElement;
    fireEvent.click(sw());
    await act(async () => undefined);
    fireEvent.click(sw());
    const clear = screen.getAllByRole("button", { name: "Delete" })[1]!;
    fireEvent.click(clear);
    fireEvent.click(clear);
    await act(async () => undefined);
    expect(onMemory.mock.calls).toEqual([["settings", { patch: { learn: false } }]]);
    await act(async () => answer.resolve(undefined));
    await waitFor(() => expect(sw().disabled).toBe(false));
    fireEvent.click(sw());
    expect(onMemory).toHaveBeenCalledTimes(2);
  });

  it("without a memory state says so, with the default stored path when the folder is unknown", () => {
    setup({ initialTab: "memory", memory: null, agentDir: null });
    expect(screen.getByText(/Memory settings could not be read/)).toBeTruthy();
    expect(screen.getByText(/~\/\.zandrel\/agent\/memory/)).toBeTruthy();
  });

  it.each([
    ["git", { project: "/home/me/app", git: { branch: "dev", dirty: 3 } }, "dev (3)"],
    ["git", { project: "/home/me/app", git: { branch: "dev", dirty: 0 } }, "dev"],
    ["git", { project: null }, "Choose a project folder"],
    ["index", { project: "/home/me/app", projectFilesCount: 7 }, "7 indexed files"],
  ] as const)("%s page with %j shows %s", (tab, over, text) => {
    setup({ initialTab: tab, ...over });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shortcuts: the search filters navigation but not input", () => {
    const props = setup({ initialTab: "shortcuts" });
    fireEvent.input(screen.getAllByPlaceholderText("Search settings…")[1]!, { target: { value: "shift" } });
    expect(screen.getByText("Send message")).toBeTruthy();
    expect(screen.queryByText("Back")).toBe(null);
    fireEvent.change(screen.getByLabelText("Send message"), { target: { value: "ctrl-enter" } });
    expect(props.onUiPrefs).toHaveBeenCalledWith({ sendKey: "ctrl-enter" });
  });
});

describe("ProvidersSection", () => {
  const provider = (over: Record<string, unknown>) => ({ id: "openrouter", name: "OpenRouter", keysUrl: "https://keys", saved: false, ...over });

  it("shows unavailable when the status cannot be read", async () => {
    setup({ initialTab: "models", providers: { ...noProviders, status: async () => null } });
    await screen.findByText("Own keys could not be read.");
  });

  it("saves a trimmed key, reloads and reports the change; the field is a password field", async () => {
    const saveKey = vi.fn(async () => ({ ok: true as const }));
    const status = vi.fn().mockResolvedValueOnce({ providers: [provider({})] }).mockResolvedValue({ providers: [provider({ saved: true })] });
    const props = setup({ initialTab: "models", providers: { ...noProviders, status, saveKey } });
    fireEvent.click(await screen.findByRole("button", { name: "Add key" }));
    const field = screen.getByPlaceholderText("OpenRouter API key") as HTMLInputElement;
    expect(field.type).toBe("password");
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: "  sk-abc  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Key saved");
    expect(saveKey).toHaveBeenCalledWith("openrouter", "sk-abc", "en");
    expect(props.onProvidersChanged).toHaveBeenCalledTimes(1);
    expect(screen.queryByPlaceholderText("OpenRouter API key")).toBe(null);
  });

  it.each([
    ["unavailable", "Own keys could not be read."],
    ["quota", "quota"],
  ])("a failed save (%s) shows its text and keeps the form and the key", async (error, text) => {
    const saveKey = vi.fn(async () => ({ ok: false as const, error }));
    const props = setup({ initialTab: "models", providers: { ...noProviders, status: async () => ({ providers: [provider({})] }), saveKey } });
    fireEvent.click(await screen.findByRole("button", { name: "Add key" }));
    fireEvent.input(screen.getByPlaceholderText("OpenRouter API key"), { target: { value: "sk-x" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText(text);
    expect((screen.getByPlaceholderText("OpenRouter API key") as HTMLInputElement).value).toBe("sk-x");
    expect(props.onProvidersChanged).not.toHaveBeenCalled();
  });

  it.each([
    ["a save", false],
    ["a removal", true],
  ])("%s answered after the page was left still restarts the idle agents", async (_, saved) => {
    let answered = false;
    const answer = () => late({ ok: true as const }, 15).finally(() => (answered = true));
    const deps = { ...noProviders, status: async () => ({ providers: [provider({ saved })] }), saveKey: answer, removeKey: answer };
    const props = setup({ initialTab: "models", providers: deps });
    if (saved) {
      fireEvent.click(await screen.findByRole("button", { name: "Remove" }));
      fireEvent.click(screen.getByRole("button", { name: "Remove key?" }));
    } else {
      fireEvent.click(await screen.findByRole("button", { name: "Add key" }));
      fireEvent.input(screen.getByPlaceholderText("OpenRouter API key"), { target: { value: "sk-x" } });
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
    }
    fireEvent.click(screen.getByRole("button", { name: "Appearance" }));
    expect(screen.queryByText("OpenRouter")).toBe(null);
    await waitFor(() => expect(answered).toBe(true));
    await waitFor(() => expect(props.onProvidersChanged).toHaveBeenCalledTimes(1));
  });

  it("removing needs a second click", async () => {
    const removeKey = vi.fn(async () => ({ ok: true as const }));
    setup({ initialTab: "models", providers: { ...noProviders, status: async () => ({ providers: [provider({ saved: true })] }), removeKey } });
    fireEvent.click(await screen.findByRole("button", { name: "Remove" }));
    expect(removeKey).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Remove key?" }));
    await waitFor(() => expect(removeKey).toHaveBeenCalledWith("openrouter", "en"));
  });
});
