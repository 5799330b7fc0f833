// The workspace as a user meets it: signed in, with folders on the recent list, driven
// through the page's own controls. Shared by the end-to-end tests of conversations.

import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { makeEnvironment, until } from "./driver.mjs";

// An environment whose stand-in CLI is signed in and whose recent list holds these folders.
export function signedInEnvironment(recent = []) {
  const environment = makeEnvironment();
  const agentDir = environment.env.ZANDREL_CODING_AGENT_DIR;
  mkdirSync(agentDir, { recursive: true });
  const auth = { token: "e2e", account: "e2e@zandrel.example", signedInAt: Date.now() };
  writeFileSync(join(agentDir, "auth.json"), `${JSON.stringify(auth)}\n`, { mode: 0o600 });
  writeFileSync(join(agentDir, "desktop.json"), `${JSON.stringify({ recent_projects: recent }, null, 2)}\n`);
  return { ...environment, agentDir };
}

// Every record of every session file the stand-in wrote.
export function sessionRecords(agentDir) {
  const root = join(agentDir, "sessions");
  let folders = [];
  try {
    folders = readdirSync(root);
  } catch {
    return [];
  }
  return folders.flatMap((folder) =>
    readdirSync(join(root, folder))
      .filter((name) => name.endsWith(".jsonl"))
      .map((name) => {
        const records = readFileSync(join(root, folder, name), "utf8")
          .split("\n")
          .filter((line) => line.trim() !== "")
          .map((line) => JSON.parse(line));
        return { file: join(root, folder, name), records };
      }),
  );
}

const textOf = (message) =>
  typeof message.content === "string"
    ? message.content
    : (message.content ?? []).filter((p) => p.type === "text").map((p) => p.text).join("\n");

// The messages of the session file that holds a user message containing `needle`.
export function conversationWith(agentDir, needle) {
  for (const { records } of sessionRecords(agentDir)) {
    const messages = records.filter((r) => r.type === "message").map((r) => r.message);
    if (messages.some((m) => m.role === "user" && textOf(m).includes(needle))) return messages;
  }
  return null;
}

export { textOf };

// Page helpers over one WebDriver session.
export function page(session) {
  const find = async (selector) => {
    const element = await session.cmd("POST", "/element", { using: "css selector", value: selector });
    return Object.values(element)[0];
  };
  const findAll = async (selector) => {
    const elements = await session.cmd("POST", "/elements", { using: "css selector", value: selector });
    return elements.map((e) => Object.values(e)[0]);
  };
  const byText = async (selector, text) => {
    const id = await session.execute(
      `return [...document.querySelectorAll(arguments[0])].find((el) => el.textContent.includes(arguments[1])) ?? null`,
      [selector, text],
    );
    if (id === null) throw new Error(`no ${selector} with the text ${text}`);
    return Object.values(id)[0];
  };
  const count = (selector) => session.execute("return document.querySelectorAll(arguments[0]).length", [selector]);
  return {
    find,
    findAll,
    count,
    exists: async (selector) => (await count(selector)) > 0,
    click: async (selector) => session.cmd("POST", `/element/${await find(selector)}/click`, {}),
    clickText: async (selector, text) => session.cmd("POST", `/element/${await byText(selector, text)}/click`, {}),
    clickNth: async (selector, index) => session.cmd("POST", `/element/${(await findAll(selector))[index]}/click`, {}),
    type: async (selector, text) => session.cmd("POST", `/element/${await find(selector)}/value`, { text }),
    texts: (selector) =>
      session.execute("return [...document.querySelectorAll(arguments[0])].map((el) => el.textContent)", [selector]),
    // Sends what is in the composer with its send key (Enter).
    send: async (text) => {
      await until("the composer to take text", async () =>
        session.execute("const box = document.querySelector('.composer textarea'); return box !== null && !box.disabled"),
      );
      const box = await find(".composer textarea");
      await session.cmd("POST", `/element/${box}/value`, { text });
      await session.cmd("POST", `/element/${box}/value`, { text: "\uE007" });
    },
  };
}
