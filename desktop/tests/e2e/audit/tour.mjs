// The way through every screen, as a user would click it (clicks are dispatched in the page, so
// an element that the audit finds covered can still be reached and the tour goes on).

import { writeFileSync } from "node:fs";
import { join } from "node:path";

import { sleep, until } from "../driver.mjs";

const HELPERS = `
  const all = (s) => [...document.querySelectorAll(s)];
  const one = (s, i = 0) => {
    const list = all(s);
    const el = list[i < 0 ? list.length + i : i];
    if (!el) throw new Error("nothing matches " + s + " #" + i);
    return el;
  };
  const click = (s, i = 0) => one(s, i).click();
  const key = (k) => (document.activeElement || document.body).dispatchEvent(
    new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  const type = (s, text) => {
    const el = one(s);
    el.focus();
    const proto = el.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
`;

const act = (audit, body, ...args) => audit.run(`${HELPERS}\n${body}`, ...args);
const present = (audit, selector) => audit.run("return document.querySelector(arguments[0]) !== null", selector);
const waitFor = (audit, selector, ms = 15_000) => until(selector, () => present(audit, selector), ms);

// The long lines and files a conversation works on: every kind of item the message list draws.
const LONG_LINE = `export const shippingRules = { domestic: { standard: 4.95, express: 12.5 }, international: { standard: 14.95, express: 39, remote: 59 } };`;
const PROMPTS = [
  `write \`src/shipping.ts\`:\n\`\`\`\n${LONG_LINE}\nexport const free = 50;\n\`\`\``,
  `edit \`notes.md\` replace "First idea." with "First idea, now with a much longer sentence that runs past the width of a narrow panel."`,
  "write `docs/overview.md`: An overview of the shop.",
  "write `docs/changelog.md`: First release.",
  "run `echo hello from the shop`",
  "make a plan for the checkout",
  "compact the context",
  "this will fail",
  "notify me",
  "hello, what does this project do?",
];

async function sendPrompt(audit, text) {
  await until("the composer", () => act(audit, `return !one(".composer textarea").disabled && !document.querySelector(".stop-btn")`), 30_000);
  const before = await act(audit, `return all(".msg-user").length`);
  await act(audit, `type(".composer textarea", arguments[0]); click(".send-btn");`, text);
  await until(`the answer to ${text.split("\n")[0]}`, () =>
    act(audit, `return all(".msg-user").length > arguments[0] && !document.querySelector(".stop-btn, .working")`, before),
    30_000,
  );
}

async function closeWith(audit, body) {
  await act(audit, body);
  await audit.settle();
}

// A screen that a click opens and a second action closes again.
async function visit(audit, name, open, close) {
  await act(audit, open);
  await audit.settle();
  await audit.check(name);
  if (close) await closeWith(audit, close);
}

async function startScreens(audit, agent) {
  await waitFor(audit, ".signin");
  await audit.atEverySize(() => audit.check("sign-in"));
  await act(audit, `click(".signin .btn-primary")`);
  await waitFor(audit, ".signin .code, .signin code");
  await audit.atEverySize(() => audit.check("sign-in code"));
  await act(audit, `click(".signin .row .btn", -1)`);
  writeFileSync(join(agent, "auth.json"), `${JSON.stringify({ token: "audit", account: "audit@example.test", signedInAt: Date.now() })}\n`);
  await act(audit, "location.reload()");
  await sleep(200);
  await waitFor(audit, ".workspace-shell .sidebar", 20_000);
}

async function noProjectScreens(audit) {
  await audit.atEverySize(async () => {
    await audit.check("welcome");
    await visit(audit, "new task", `click(".sidebar-actions .nav-item", 0)`, `key("Escape")`);
    await visit(audit, "search", `click(".sidebar-actions .nav-item", -1)`, `key("Escape")`);
    await visit(audit, "usage", `click(".sidebar-footer-actions [aria-expanded]")`, `click(".sidebar-footer-actions [aria-expanded]")`);
  });
}

async function openProject(audit) {
  await act(audit, `click(".folder-btn", 0)`);
  await waitFor(audit, ".composer textarea:not([disabled])", 30_000);
  await waitFor(audit, ".activity-card");
  await audit.atEverySize(() => audit.check("project welcome"));
}

async function conversation(audit) {
  for (const prompt of PROMPTS) await sendPrompt(audit, prompt);
  // A branch, so the session tree has a parent with a child; then an open question at the end.
  await act(audit, `type(".composer textarea", "/branch"); click(".send-btn");`);
  await until("a branch in the session tree", () => present(audit, ".session-twist"), 15_000).catch(() => null);
  await until("the composer", () => act(audit, `return !one(".composer textarea").disabled`), 30_000);
  await act(audit, `type(".composer textarea", arguments[0]); click(".send-btn");`, "ask me which language to use");
  await waitFor(audit, ".question-card", 30_000);
}

const toBottom = `const m = one(".messages"); m.scrollTop = m.scrollHeight; m.dispatchEvent(new Event("scroll"));`;
const toTop = `const m = one(".messages"); m.scrollTop = 0; m.dispatchEvent(new Event("scroll"));`;

async function conversationScreens(audit) {
  await act(audit, toBottom);
  await audit.check("conversation");
  await visit(audit, "conversation scrolled up", toTop, toBottom);
  const toggle = (selector) => `click(${JSON.stringify(selector)})`;
  await visit(audit, "plus menu", toggle(".composer-plus-btn"), null);
  await visit(audit, "plus files", `click(".plus-menu-item", 0)`, toggle(".composer-plus-btn"));
  await visit(audit, "permission menu", toggle(".composer-select"), toggle(".composer-select"));
  await visit(audit, "model menu", toggle(".composer-trigger"), toggle(".composer-trigger"));
  await visit(audit, "context", toggle(".meta-context"), toggle(".meta-context"));
  if (await present(audit, ".changes-pill")) await visit(audit, "changes", toggle(".changes-pill"), toggle(".changes-pill"));
  await visit(audit, "slash", `type(".composer textarea", "/")`, `type(".composer textarea", "")`);
  await visit(
    audit,
    "session menu",
    `const row = one(".session [role=button]"); const r = row.getBoundingClientRect();
     row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 40, clientY: r.top + r.height / 2 }));`,
    `key("Escape")`,
  );
  await visit(audit, "usage", `click(".sidebar-footer-actions [aria-expanded]")`, `click(".sidebar-footer-actions [aria-expanded]")`);
}

async function panelScreens(audit) {
  await act(audit, `click(".topbar-panel-icons .icon-btn", 0)`);
  await waitFor(audit, ".inspector");
  const tab = (i) => `click(".inspector-tab", ${i})`;
  await visit(audit, "review", tab(0), null);
  await visit(audit, "review view menu", `click(".review-toolbar-right .icon-btn", 0)`, null);
  await visit(audit, "review split", `click(".review-popover-item", 1)`, null);
  await act(audit, `click(".review-toolbar-right .icon-btn", 0)`);
  await visit(audit, "review split wrapped", `click(".review-popover-item", -1)`, null);
  // Closed by its button: Escape there would also answer the open question.
  await visit(audit, "review jump", `click(".review-toolbar-right .icon-btn", 1)`, `click(".review-toolbar-right .icon-btn", 1)`);
  await visit(audit, "review expanded", `click(".inspector-head-actions button", 0)`, `click(".inspector-head-actions button", 0)`);
  await visit(audit, "artifact", tab(1), null);
  await visit(audit, "activity", tab(2), null);
  await visit(audit, "browser", tab(3), null);
  await act(audit, `type(".browser-address", "index.html"); one(".browser-address").form.requestSubmit();`);
  await until("the page preview", () => present(audit, ".browser-frame"), 10_000).catch(() => null);
  await audit.check("browser page");
  await visit(audit, "browser expanded", `click(".inspector-head-actions button", 0)`, `click(".inspector-head-actions button", 0)`);
  await closeWith(audit, `click(".inspector-head-actions button", -1)`);
}

async function pageScreens(audit) {
  const pages = [
    ["projects", `click(".sidebar-actions .nav-item", 1)`],
    ["discussion", `click(".sidebar-actions .nav-item", 2)`],
    ["memory", `click(".sidebar-modules .nav-item", 0)`],
    ["sites", `click(".sidebar-modules .nav-item", 1)`],
    ["automations", `click(".sidebar-modules .nav-item", 2)`],
    ["extensions", `click(".sidebar-modules .nav-item", 3)`],
  ];
  for (const [name, open] of pages) await visit(audit, name, open, null);
  await closeWith(audit, `click(".session [role=button]", 0)`);
  await waitFor(audit, ".composer");
  await visit(audit, "search with project", `click(".sidebar-actions .nav-item", -1)`, `key("Escape")`);
  await act(audit, `click(".sidebar-footer-actions > .icon-btn", -1)`);
  await waitFor(audit, ".settings-page");
  const count = await act(audit, `return all(".settings-nav-item").length`);
  for (let i = 0; i < count; i += 1) {
    const name = await act(audit, `const el = one(".settings-nav-item", arguments[0]); el.click(); return el.dataset.page || String(arguments[0]);`, i);
    await audit.settle();
    await audit.check(`settings ${name}`);
  }
  await closeWith(audit, `key("Escape")`);
}

export async function tour(audit, { agent }) {
  await startScreens(audit, agent);
  await noProjectScreens(audit);
  await openProject(audit);
  await conversation(audit);
  await audit.atEverySize(async () => {
    await conversationScreens(audit);
    await panelScreens(audit);
    await pageScreens(audit);
  });
}
