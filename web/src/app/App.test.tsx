import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../i18n/translate";
import { sharedFake as fake } from "../shell/testing/fake_native";
import { deferred } from "../views/testing/late";
import { AppRoot } from "./App";
import { DEFAULT_APP_INFO } from "./startup";

vi.mock("../shell/native", async () => {
  const m = await import("../shell/testing/fake_native");
  return m.nativeModule(m.sharedFake);
});

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const commands = () => fake.calls.map((c) => c.command);

afterEach(cleanup);
beforeEach(() => {
  fake.reset();
  localStorage.clear();
  sessionStorage.clear();
});

describe("start-up gate", () => {
  const rejecting = (text: string) => () => Promise.reject(text);
  const cases: [string, () => unknown, (() => unknown) | null, () => void][] = [
    [
      "the CLI is missing: the error card, and usage is never asked",
      () => ({ ...DEFAULT_APP_INFO, cli_error: "no runtime at /opt/x" }),
      null,
      () => {
        expect(screen.getByText(en("app.cliMissingTitle"))).toBeTruthy();
        expect(screen.getByText("no runtime at /opt/x")).toBeTruthy();
        expect(commands()).not.toContain("usage");
      },
    ],
    [
      "app_info fails: the same card with the failure's text",
      rejecting("bridge gone"),
      null,
      () => expect(screen.getByText("bridge gone")).toBeTruthy(),
    ],
    [
      "app_info answers null: the card, not an endless start",
      () => null,
      null,
      () => {
        expect(screen.getByText(en("app.cliMissingTitle"))).toBeTruthy();
        expect(commands()).not.toContain("usage");
      },
    ],
    [
      "app_info without recent folders: the workspace still opens",
      () => ({ version: "1.0.0", cli_error: null }),
      () => JSON.stringify({ plan: null }),
      () => expect(document.querySelector(".workspace")).not.toBeNull(),
    ],
    [
      "not signed in: the sign-in screen",
      () => DEFAULT_APP_INFO,
      () => JSON.stringify({ error: { code: "not_signed_in" } }),
      () => expect(screen.getByText(en("signin.title"))).toBeTruthy(),
    ],
    [
      "another error code: the workspace",
      () => DEFAULT_APP_INFO,
      () => JSON.stringify({ error: { code: "rate_limited" } }),
      () => expect(document.querySelector(".workspace")).not.toBeNull(),
    ],
    [
      "usage fails: the workspace",
      () => DEFAULT_APP_INFO,
      rejecting("timed out"),
      () => expect(document.querySelector(".workspace")).not.toBeNull(),
    ],
  ];
  it.each(cases)("%s", async (_, info, usage, check) => {
    fake.answers.set("app_info", info);
    if (usage) fake.answers.set("usage", usage);
    render(<AppRoot />);
    expect(screen.getByText(en("app.loading"))).toBeTruthy();
    await settle();
    check();
  });

  it("takes the stored language from app_info and asks usage in it", async () => {
    fake.answers.set("app_info", () => ({ ...DEFAULT_APP_INFO, language: "de" }));
    fake.answers.set("usage", () => JSON.stringify({ error: { code: "not_signed_in" } }));
    render(<AppRoot />);
    await settle();
    expect(document.documentElement.getAttribute("lang")).toBe("de");
    expect(fake.calls.find((c) => c.command === "usage")?.args).toEqual({ language: "de" });
    expect(screen.getByText(translate("de", "signin.title"))).toBeTruthy();
  });
});

describe("sign-in screen", () => {
  const line = (generation: number, record: unknown) => ({
    agent: "login",
    generation,
    kind: "line",
    data: JSON.stringify(record),
    code: null,
  });
  const exit = (generation: number) => ({ agent: "login", generation, kind: "exit", data: "", code: 0 });

  async function openSignIn() {
    fake.answers.set("app_info", () => DEFAULT_APP_INFO);
    fake.answers.set("usage", () => JSON.stringify({ error: { code: "not_signed_in" } }));
    render(<AppRoot />);
    await settle();
    fireEvent.click(screen.getByText(en("signin.button")));
    await settle();
    const start = fake.calls.filter((c) => c.command === "login_start").at(-1);
    return start?.args?.generation as number;
  }

  it("shows the code and opens the page, then the workspace when done, even if the process exits after", async () => {
    const generation = await openSignIn();
    act(() => fake.emit("login", line(generation, { event: "code", user_code: "QXRT-7KWM", url: "https://example.test/device" })));
    await settle();
    expect(screen.getByText("QXRT-7KWM")).toBeTruthy();
    expect(fake.calls.find((c) => c.command === "open_external")?.args).toEqual({ url: "https://example.test/device" });
    // Signed in now: the workspace's own usage check must not send it back.
    fake.answers.set("usage", () => JSON.stringify({ account_status: "active" }));
    act(() => fake.emit("login", line(generation, { event: "done" })));
    act(() => fake.emit("login", exit(generation)));
    await settle();
    expect(document.querySelector(".workspace")).not.toBeNull();
  });

  it("a new sign-in shows the folders opened since start-up, asked anew and answered late", async () => {
    const generation = await openSignIn();
    fake.answers.set("usage", () => JSON.stringify({ account_status: "active" }));
    // The test answers the new question itself, once it has been asked.
    const info = deferred<unknown>();
    fake.answers.set("app_info", () => info.promise);
    const asked = fake.calls.filter((c) => c.command === "app_info").length;
    act(() => fake.emit("login", line(generation, { event: "done" })));
    await waitFor(() => expect(fake.calls.filter((c) => c.command === "app_info")).toHaveLength(asked + 1));
    await act(async () => info.resolve({ ...DEFAULT_APP_INFO, recent_projects: ["/home/me/later"] }));
    await waitFor(() => expect(document.querySelector('.folder-btn[title="/home/me/later"]')).not.toBeNull());
  });

  it("cancel returns to idle and stays there when the cancelled process ends", async () => {
    const generation = await openSignIn();
    act(() => fake.emit("login", line(generation, { event: "code", user_code: "AB", url: "https://example.test/" })));
    fireEvent.click(screen.getByText(en("signin.cancel")));
    expect(commands()).toContain("login_cancel");
    act(() => fake.emit("login", line(generation, { event: "error", reason: "cancelled" })));
    act(() => fake.emit("login", exit(generation)));
    await settle();
    expect(screen.getByText(en("signin.button"))).toBeTruthy();
    expect(screen.queryByText(en("signin.failed"))).toBeNull();
  });

  it.each([
    ["an exit without a verdict", (g: number) => exit(g), en("signin.failed")],
    ["an error record", (g: number) => line(g, { event: "error", reason: "denied", message: "Access denied" }), "Access denied"],
  ])("%s shows its error and a retry starts a new attempt", async (_, record, text) => {
    const generation = await openSignIn();
    act(() => fake.emit("login", record(generation)));
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
    // Records of the old attempt no longer count once a new one starts.
    fireEvent.click(screen.getByText(en("signin.retry")));
    await settle();
    fake.answers.set("usage", () => JSON.stringify({ account_status: "active" }));
    act(() => fake.emit("login", line(generation, { event: "done" })));
    await settle();
    expect(document.querySelector(".workspace")).toBeNull();
    const next = fake.calls.filter((c) => c.command === "login_start").at(-1)?.args?.generation;
    expect(next).toBe(generation + 1);
  });

  it("a done that comes before the start is answered leaves no subscription behind", async () => {
    let answerStart = () => {};
    fake.answers.set("login_start", () => new Promise<null>((resolve) => (answerStart = () => resolve(null))));
    const generation = await openSignIn();
    fake.answers.set("usage", () => JSON.stringify({ account_status: "active" }));
    act(() => fake.emit("login", line(generation, { event: "done" })));
    await settle();
    expect(document.querySelector(".workspace")).not.toBeNull();
    await act(async () => answerStart());
    await settle();
    expect(fake.subscriptions.get("login")?.size ?? 0).toBe(0);
  });

  it("a failing start shows its text", async () => {
    fake.answers.set("login_start", () => Promise.reject("the CLI could not start"));
    await openSignIn();
    expect(screen.getByText("the CLI could not start")).toBeTruthy();
  });
});
