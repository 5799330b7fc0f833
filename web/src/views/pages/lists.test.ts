import { describe, expect, it } from "vitest";
import type { Automation, Site } from "../../appearance";
import { addAutomation, addSite, markRun } from "./lists";
import { searchAll } from "./search";
import { parseMemoryAnswer } from "../memory/state";

const existing: Site[] = [{ id: "site-1", name: "Old", url: "http://old", kind: "App" }];

describe("addSite", () => {
  it.each([
    ["", "localhost:3000", "http://localhost:3000", "localhost:3000"],
    ["  Web  ", " localhost:3000 ", "http://localhost:3000", "Web"],
    ["", "https://example.org", "https://example.org", "example.org"],
    ["", "HTTPS://Example.org", "HTTPS://Example.org", "HTTPS://Example.org"],
    ["", "Http://x", "Http://x", "Http://x"],
  ])("name %j, address %j", (name, address, url, shownName) => {
    const list = addSite(existing, name, address, 42);
    expect(list[0]).toEqual({ id: "site-42", name: shownName, url, kind: "Custom" });
    expect(list.slice(1)).toEqual(existing);
  });

  it("ignores a blank address", () => {
    expect(addSite(existing, "name", "   ", 1)).toEqual(existing);
  });
});

describe("addAutomation and markRun", () => {
  it("keeps the whole instruction as the prompt and the first 120 characters as the description", () => {
    const prompt = "x".repeat(300);
    const list = addAutomation([], { name: " Nightly ", prompt: `  ${prompt} `, mode: "cowork" }, 9);
    expect(list).toEqual([{ id: "auto-9", name: "Nightly", description: "x".repeat(120), prompt, mode: "cowork" }]);
  });

  it.each([
    ["  ", "do it"],
    ["name", " \n "],
  ])("refuses a blank name or instruction (%j, %j)", (name, prompt) => {
    expect(addAutomation([], { name, prompt, mode: "coding" }, 1)).toBe(null);
  });

  it("stamps only the automation that ran", () => {
    const list: Automation[] = [
      { id: "a", name: "A", description: "", prompt: "p", mode: "coding" },
      { id: "b", name: "B", description: "", prompt: "p", mode: "coding" },
    ];
    const ran = markRun(Object.freeze(list) as Automation[], "b", 77);
    expect(ran.map((a) => a.lastRunAt)).toEqual([undefined, 77]);
    expect(ran[0]).toBe(list[0]);
  });
});

describe("searchAll", () => {
  const memory = parseMemoryAnswer({
    ok: true,
    state: {
      global: { entries: [{ id: "g", kind: "fact", text: "Deploys on Friday", updatedAt: 1 }] },
      workspace: { root: "/w", entries: [{ id: "w", kind: "note", text: "friday freeze", updatedAt: 2 }] },
    },
  });
  const state = memory.ok ? memory.state : null;
  const sessions = Array.from({ length: 8 }, (_, i) => ({ path: `p${i}`, id: `${i}`, title: `Chat ${i}`, modified_ms: 0, parent_path: null }));
  const sources = {
    recent: ["/home/me/alpha", "/srv/beta"],
    sessions,
    memory: state,
    automations: [{ id: "a", name: "Weekly", description: "Friday report", prompt: "", mode: "coding" as const }],
    sites: [{ id: "s", name: "Docs", url: "http://friday.local", kind: "App" }],
  };

  it("an empty query lists chats and folders only, capped", () => {
    const results = searchAll("  ", sources);
    expect(results.sessions).toHaveLength(6);
    expect(results.folders).toEqual(sources.recent);
    expect(results.memory).toEqual([]);
  });

  it("matches in lower case across groups, workspace notes before global ones", () => {
    const results = searchAll(" FRIDAY ", sources);
    expect(results.sessions).toEqual([]);
    expect(results.memory.map((e) => e.id)).toEqual(["w", "g"]);
    expect(results.automations).toHaveLength(1);
    expect(results.sites).toHaveLength(1);
  });

  it("finds folders by base name or full path", () => {
    expect(searchAll("srv", sources).folders).toEqual(["/srv/beta"]);
    expect(searchAll("ALPHA", sources).folders).toEqual(["/home/me/alpha"]);
  });
});
