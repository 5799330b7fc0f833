import { beforeEach, describe, expect, it, vi } from "vitest";
import * as bridge from "./bridge";
import { sharedFake as fake } from "./testing/fake_native";

vi.mock("./native", async () => {
  const m = await import("./testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

beforeEach(() => fake.reset());

describe("command wrappers", () => {
  // [what is called, command, exact arguments sent]
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["appInfo", () => bridge.appInfo(), "app_info", {}],
    ["setPrefs both", () => bridge.setPrefs({ language: "de", permissionMode: "auto" }), "set_prefs", { language: "de", permissionMode: "auto" }],
    ["setPrefs language only", () => bridge.setPrefs({ language: "tr" }), "set_prefs", { language: "tr", permissionMode: null }],
    ["setPrefs mode only", () => bridge.setPrefs({ permissionMode: "ask" }), "set_prefs", { language: null, permissionMode: "ask" }],
    ["listSessions", () => bridge.listSessions("/p"), "list_sessions", { cwd: "/p" }],
    ["renameSession", () => bridge.renameSession("/s.jsonl", "New"), "rename_session", { path: "/s.jsonl", name: "New" }],
    ["deleteSession", () => bridge.deleteSession("/s.jsonl"), "delete_session", { path: "/s.jsonl" }],
    ["gitInfo", () => bridge.gitInfo("/p"), "git_info", { cwd: "/p" }],
    ["listProjectFiles", () => bridge.listProjectFiles("/p"), "list_project_files", { cwd: "/p" }],
    ["windowDrag", () => bridge.windowDrag(), "window_drag", {}],
    ["windowMinimize", () => bridge.windowMinimize(), "window_minimize", {}],
    ["windowToggleMaximize", () => bridge.windowToggleMaximize(), "window_toggle_maximize", {}],
    ["windowIsMaximized", () => bridge.windowIsMaximized(), "window_is_maximized", {}],
    ["windowClose", () => bridge.windowClose(), "window_close", {}],
    ["openExternal", () => bridge.openExternal("https://x.test/"), "open_external", { url: "https://x.test/" }],
    ["openPath without cwd", () => bridge.openPath("a.txt"), "open_path", { path: "a.txt", cwd: null }],
    ["openPath with cwd", () => bridge.openPath("a.txt", "/p"), "open_path", { path: "a.txt", cwd: "/p" }],
    ["clipboardImage", () => bridge.clipboardImage(), "clipboard_image", {}],
    ["previewFile without cwd", () => bridge.previewFile("i.html"), "preview_file", { path: "i.html", cwd: null }],
    ["previewFile with cwd", () => bridge.previewFile("i.html", "/p"), "preview_file", { path: "i.html", cwd: "/p" }],
    ["memoryRequest", () => bridge.memoryRequest("list", { cwd: "/p", n: [1] }), "memory", { verb: "list", payload: '{"cwd":"/p","n":[1]}' }],
    ["byokStatus", () => bridge.byokStatus(), "byok_status", { language: null }],
    ["byokStatus with language", () => bridge.byokStatus("fr"), "byok_status", { language: "fr" }],
    ["byokSaveKey", () => bridge.byokSaveKey("openrouter", "sk-1", "en"), "byok_provider", { verb: "key", provider: "openrouter", key: "sk-1", language: "en" }],
    ["byokRemoveKey", () => bridge.byokRemoveKey("opencode"), "byok_provider", { verb: "remove", provider: "opencode", key: null, language: null }],
    ["signOut", () => bridge.signOut(), "sign_out", { language: null }],
    ["fetchUsage", () => bridge.fetchUsage("es"), "usage", { language: "es" }],
    ["createWorkspace without name", () => bridge.createWorkspace(), "create_workspace", { name: null }],
    ["createWorkspace blanks only", () => bridge.createWorkspace(" \t "), "create_workspace", { name: null }],
    ["createWorkspace trimmed", () => bridge.createWorkspace("  My site \n"), "create_workspace", { name: "My site" }],
    ["loginCancel", () => bridge.loginCancel(), "login_cancel", {}],
    ["checkForUpdate", () => bridge.checkForUpdate(), "update_check", {}],
    ["installUpdate", () => bridge.installUpdate(), "update_install", {}],
  ];

  it.each(cases)("%s sends exactly its command and keys", async (_name, run, command, args) => {
    for (const c of ["memory", "usage", "byok_status", "byok_provider"]) fake.answers.set(c, () => "{}");
    fake.answers.set("update_check", () => ({ status: "none", current: "0.1.0" }));
    await run();
    expect(fake.calls).toEqual([{ command, args }]);
  });

  it("passes a command's failure on unchanged", async () => {
    fake.answers.set("list_sessions", () => {
      throw "the home folder could not be found";
    });
    await expect(bridge.listSessions("/p")).rejects.toBe("the home folder could not be found");
  });

  it.each([
    ["memoryRequest", () => bridge.memoryRequest("list", {}), "memory"],
    ["fetchUsage", () => bridge.fetchUsage(), "usage"],
  ])("%s parses the answer line and rejects one that is not JSON", async (_n, run, command) => {
    fake.answers.set(command, () => '{"ok":true,"n":2}');
    await expect(run()).resolves.toEqual({ ok: true, n: 2 });
    fake.answers.set(command, () => "not json");
    await expect(run()).rejects.toThrow();
  });
});

describe("failure readings", () => {
  const goodStatus = { ok: true, byok: true, providers: [{ id: "openrouter", name: "OpenRouter", keys_url: "https://k", saved: true }, { id: "opencode", name: "Zen" }] };

  it.each<[string, () => unknown, unknown]>([
    ["a failing command", () => { throw "no cli"; }, null],
    ["an answer that is not JSON", () => "<html>", null],
    ["ok false", () => JSON.stringify({ ok: false }), null],
    ["a provider without a name", () => JSON.stringify({ ok: true, providers: [{ id: "x" }] }), null],
    ["providers not a list", () => JSON.stringify({ ok: true, providers: {} }), null],
    ["a good answer", () => JSON.stringify(goodStatus), {
      providers: [
        { id: "openrouter", name: "OpenRouter", keysUrl: "https://k", saved: true },
        { id: "opencode", name: "Zen", keysUrl: "", saved: false },
      ],
    }],
  ])("byokStatus with %s", async (_n, answer, expected) => {
    fake.answers.set("byok_status", answer);
    await expect(bridge.byokStatus()).resolves.toEqual(expected);
  });

  it.each<[string, () => unknown, unknown]>([
    ["ok true", () => '{"ok":true,"extra":1}', { ok: true }],
    ["an error text", () => '{"ok":false,"error":"bad_input"}', { ok: false, error: "bad_input" }],
    ["an empty error", () => '{"ok":false,"error":""}', { ok: false, error: "unavailable" }],
    ["ok as a text", () => '{"ok":"true"}', { ok: false, error: "unavailable" }],
    ["a JSON list", () => "[1]", { ok: false, error: "unavailable" }],
    ["not JSON", () => "oops", { ok: false, error: "unavailable" }],
    ["a failing command", () => { throw "spawn failed"; }, { ok: false, error: "unavailable" }],
  ])("byokSaveKey and byokRemoveKey with %s", async (_n, answer, expected) => {
    fake.answers.set("byok_provider", answer);
    await expect(bridge.byokSaveKey("openrouter", "k")).resolves.toEqual(expected);
    await expect(bridge.byokRemoveKey("openrouter")).resolves.toEqual(expected);
  });

  it.each<[string, unknown, unknown]>([
    ["one path", "/home/u/p", "/home/u/p"],
    ["cancel", null, null],
    ["a list", ["/a", "/b"], null],
  ])("pickFolder answering %s", async (_n, answer, expected) => {
    fake.dialogAnswer = () => answer;
    await expect(bridge.pickFolder("Open a folder")).resolves.toBe(expected);
    expect(fake.dialogOptions).toEqual([{ directory: true, multiple: false, title: "Open a folder" }]);
  });

  it.each<[string, unknown, unknown]>([
    ["available", { status: "available", current: "0.1.0", version: "0.2.0", notes: "Fixes", date: "2026-01-02", reason: null },
      { status: "available", current: "0.1.0", version: "0.2.0", notes: "Fixes", date: "2026-01-02" }],
    ["available with empty notes", { status: "available", version: "0.2.0", notes: "", date: null },
      { status: "available", current: "", version: "0.2.0", notes: null, date: null }],
    ["none", { status: "none", current: "0.1.0" }, { status: "none", current: "0.1.0" }],
    ["disabled env", { status: "disabled", current: "0.1.0", reason: "env" }, { status: "disabled", current: "0.1.0", reason: "env" }],
    ["disabled, unknown reason", { status: "disabled", reason: "???" }, { status: "disabled", current: "", reason: "not_bundled" }],
  ])("checkForUpdate reads %s", async (_n, answer, expected) => {
    fake.answers.set("update_check", () => answer);
    await expect(bridge.checkForUpdate()).resolves.toEqual(expected);
  });

  it.each<[string, unknown, string]>([
    ["null", null, "the update check gave no answer"],
    ["a text", "none", "the update check gave no answer"],
    ["available without version", { status: "available", version: "" }, "the update check named no version"],
    ["an unknown status", { status: "later" }, "the update check gave an unknown answer"],
  ])("checkForUpdate rejects %s", async (_n, answer, message) => {
    fake.answers.set("update_check", () => answer);
    await expect(bridge.checkForUpdate()).rejects.toThrow(message);
  });
});

describe("subscriptions", () => {
  const login = (generation: number, kind: string, data = "", code: number | null = null) =>
    fake.emit("login", { agent: "", generation, kind, data, code });

  it("listenLogin subscribes before starting and hands on only its generation", async () => {
    const order: string[] = [];
    fake.answers.set("login_start", () => {
      order.push(`start with ${fake.subscriptions.get("login")?.size ?? 0} listener(s)`);
      return null;
    });
    const records: unknown[] = [];
    const stop = await bridge.listenLogin(4, "de", (r) => records.push(r));
    expect(order).toEqual(["start with 1 listener(s)"]);
    expect(fake.calls).toEqual([{ command: "login_start", args: { generation: 4, language: "de" } }]);

    login(3, "line", '{"event":"code","user_code":"OLD"}');
    login(4, "invalid", "bad utf-8");
    login(4, "line", "not json");
    login(4, "line", '{"event":"code","user_code":"AB-12","url":"https://v"}');
    login(4, "exit", "", 0);
    expect(records).toEqual([{ event: "code", user_code: "AB-12", url: "https://v" }, { event: "exit", code: 0 }]);

    stop();
    login(4, "line", '{"event":"done"}');
    expect(records).toHaveLength(2);
    expect(fake.subscriptions.get("login")?.size).toBe(0);
  });

  it("listenLogin removes its listener before passing a failed start on", async () => {
    fake.answers.set("login_start", () => {
      throw "the Zandrel CLI was not found";
    });
    const handler = vi.fn();
    await expect(bridge.listenLogin(1, undefined, handler)).rejects.toBe("the Zandrel CLI was not found");
    expect(fake.calls[0]?.args).toEqual({ generation: 1, language: null });
    expect(fake.subscriptions.get("login")?.size).toBe(0);
    login(1, "line", "{}");
    expect(handler).not.toHaveBeenCalled();
  });

  it("listenEvent stops calling the handler as soon as it is unsubscribed", async () => {
    const seen: unknown[] = [];
    const stop = await bridge.listenEvent("update-progress", (p) => {
      seen.push(p);
      stop(); // unsubscribing inside the handler: the second emission below must not arrive
    });
    // Two emissions queued in one delivery pass.
    const handlers = [...(fake.subscriptions.get("update-progress") ?? [])];
    for (const h of handlers) {
      h({ event: "update-progress", payload: 1 });
      h({ event: "update-progress", payload: 2 });
    }
    expect(seen).toEqual([1]);
    stop(); // a second unsubscribe is harmless
  });

  it("listenUpdateProgress hands each payload on unchanged", async () => {
    const seen: unknown[] = [];
    await bridge.listenUpdateProgress((p) => seen.push(p));
    const payload = { downloaded: 10, total: null, percent: null, phase: "downloading" };
    fake.emit("update-progress", payload);
    expect(seen[0]).toBe(payload);
  });
});
