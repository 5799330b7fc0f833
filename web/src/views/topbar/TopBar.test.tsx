import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import type { UsageInfo } from "../../shared/usage";
import { TopBar, topBarTitle, type TopBarProps } from "./TopBar";

afterEach(cleanup);

const limit = (pct: number) => ({ used_micros: pct, limit_micros: 100, resets_in_seconds: 60 });
const props = (over: Partial<TopBarProps>): TopBarProps => ({
  sidebarOpen: true,
  project: "/home/me/app",
  section: "chat",
  workspaceMode: "coding",
  sessionTitle: null,
  planOn: false,
  usage: null,
  inspectorOpen: false,
  inspectorTab: "source",
  busy: false,
  onToggleSidebar: vi.fn(),
  onNewChat: vi.fn(),
  onPlan: vi.fn(),
  onToggleInspector: vi.fn(),
  onSettings: vi.fn(),
  ...over,
});

function badge(usage: UsageInfo | null) {
  render(
    <I18nProvider language="en">
      <TopBar {...props({ usage })} />
    </I18nProvider>,
  );
  const el = document.querySelector(".badge")!;
  return { text: el.textContent, warn: el.classList.contains("badge-warn") };
}

describe("usage badge", () => {
  it.each([
    ["the tightest limit", { account_status: "active", limits: { five_hour: limit(40), weekly: limit(75) } }, "25% left", false],
    ["no limits: free", { account_status: "active" }, "Free", false],
    ["with the plan label", { account_status: "active", plan: { label: "Pro" }, limits: { weekly: limit(10) } }, "90% left · Pro", false],
    ["a used-up limit warns", { account_status: "active", limits: { weekly: limit(100) } }, "0% left", true],
    ["no account status counts as not active", { limits: { weekly: limit(10) } }, "90% left", true],
    ["unknown usage", null, "Usage unavailable", false],
  ] as [string, UsageInfo | null, string, boolean][])("%s", (_, usage, text, warn) => {
    expect(badge(usage)).toEqual({ text, warn });
  });
});

describe("topBarTitle", () => {
  it.each([
    ["chat with a title", "chat", "Fix it", "/p/app", { text: "Fix it" }],
    ["chat without one shows the folder", "chat", null, "/p/app", { text: "app" }],
    ["chat without a project shows nothing", "chat", null, null, null],
    ["another section shows its label", "memory", "Fix it", "/p/app", { key: "sidebar.memory" }],
  ] as const)("%s", (_, section, title, project, expected) => {
    expect(topBarTitle(section, title, project)).toEqual(expected);
  });
});
