// The runtimes against the stand-in agent CLI as a real child process.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { branchFromMessage } from "./branch";
import { changePermissionMode } from "./actions";
import { sendPrompt } from "./send";
import { setActiveRuntime, type RuntimeStore } from "./registry";
import { createRuntime, createRuntimeStore, startRuntime } from "./store";
import { cliTransports, type CliTransports } from "./testing/cli_transport";
import { recordingHost } from "./testing/fake_agent";
import type { AgentRuntime } from "./types";

let root: string;
let transports: CliTransports;

beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), "zandrel-rt-"));
  transports = cliTransports(join(root, "agent"));
});
afterAll(() => {
  transports.killAll();
  rmSync(root, { recursive: true, force: true });
});

async function until(check: () => boolean, what: string, ms = 10_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function ask(store: RuntimeStore, runtime: AgentRuntime, text: string): Promise<void> {
  const answers = runtime.chat.items.filter((i) => i.kind === "assistant").length;
  await sendPrompt(store, runtime, text);
  await until(() => !runtime.chat.running && runtime.chat.items.filter((i) => i.kind === "assistant").length > answers, `an answer to ${text}`);
}

describe("a conversation with the stand-in agent", () => {
  it("starts, answers, runs a user command and branches from an earlier answer", async () => {
    const project = mkdtempSync(join(root, "project-"));
    const host = recordingHost("Stand-in talk");
    const store = createRuntimeStore(
      host,
      { project, permissionMode: "ask", language: "en", workspaceMode: "coding" },
      { createTransport: (id) => transports.create(id), setPrefs: async () => null, signOut: async () => null },
    );
    const runtime = createRuntime(store, project);
    setActiveRuntime(store, runtime);
    await startRuntime(store, runtime);
    expect(runtime.crashed).toBeNull();
    expect(runtime.models.length).toBeGreaterThan(0);
    expect(runtime.slashCommands.map((c) => c.name)).toContain("plan");

    await ask(store, runtime, "hello there");
    await ask(store, runtime, "and a second question");
    await sendPrompt(store, runtime, "!echo from-the-user");
    const shell = runtime.chat.items.find((i) => i.kind === "shell");
    expect(shell).toMatchObject({ status: "done", output: "from-the-user\n", exitCode: 0 });

    await changePermissionMode(store, "auto");
    expect(runtime.chat.items.filter((i) => i.kind === "notice" && i.level === "error")).toEqual([]);

    const before = runtime.sessionFile;
    expect(typeof before).toBe("string");
    const first = runtime.chat.items.find((i) => i.kind === "assistant");
    await branchFromMessage(store, first?.id ?? "");
    expect(runtime.chat.items.filter((i) => i.kind === "notice")).toEqual([]);
    expect(runtime.sessionFile).not.toBe(before);
    const users = runtime.chat.items.flatMap((i) => (i.kind === "user" ? [i.text] : []));
    expect(users).toEqual(["hello there"]);
    expect(host.calls).toContain(`history ${runtime.sessionFile}`);
  }, 30_000);
});
