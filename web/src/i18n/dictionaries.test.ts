import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { DICTIONARIES, placeholders } from "./translate";
import { parseMessage, pluralBlocks } from "./message";
import { en } from "./dictionaries/en";

const SRC = join(__dirname, "..");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === "dictionaries" ? [] : sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

const sorted = (list: string[]) => [...list].sort();
const families = new Set(Object.keys(en).map((k) => k.split(".")[0]));

describe("dictionaries", () => {
  const englishKeys = sorted(Object.keys(en));

  it.each(Object.entries(DICTIONARIES))("%s has exactly the English keys", (_, dictionary) => {
    expect(sorted(Object.keys(dictionary))).toEqual(englishKeys);
  });

  it.each(Object.entries(DICTIONARIES))("%s keeps every placeholder of English", (_, dictionary) => {
    const mismatched = englishKeys.filter(
      (key) => sorted(placeholders(dictionary[key] ?? "")).join() !== sorted(placeholders(en[key] ?? "")).join(),
    );
    expect(mismatched).toEqual([]);
  });

  it.each(Object.entries(DICTIONARIES))("%s keeps the product and variable names", (_, dictionary) => {
    const lost = englishKeys.filter((key) =>
      ["Zandrel", "ZANDREL_CLI", "ZANDREL_NO_UPDATE"].some(
        (word) => (en[key] ?? "").includes(word) && !(dictionary[key] ?? "").includes(word),
      ),
    );
    expect(lost).toEqual([]);
  });

  it.each([
    ["app.loading", ["Starting…", "Başlatılıyor…", "Wird gestartet\u00a0…", "Iniciando…", "Démarrage…", "Iniciando…"]],
    ["sidebar.newTask", ["New Task", "Yeni Görev", "Neue Aufgabe", "Nueva tarea", "Nouvelle tâche", "Nova tarefa"]],
    ["sessions.untitled", ["Untitled chat", "Başlıksız sohbet", "Unbenannter Chat", "Chat sin título", "Conversation sans titre", "Chat sem título"]],
    [
      "chat.error",
      [
        "Something went wrong: {message}",
        "Bir şeyler ters gitti: {message}",
        "Etwas ist schiefgelaufen: {message}",
        "Algo salió mal: {message}",
        "Une erreur s'est produite\u00a0: {message}",
        "Algo deu errado: {message}",
      ],
    ],
  ])("%s has its fixed texts in every language", (key, texts) => {
    expect(Object.values(DICTIONARIES).map((dictionary) => dictionary[key])).toEqual(texts);
  });

  it.each(Object.entries(DICTIONARIES))("%s texts are all well formed", (_, dictionary) => {
    const broken = Object.entries(dictionary).flatMap(([key, text]) => {
      try {
        parseMessage(text);
        return [];
      } catch (error) {
        return [`${key}: ${(error as Error).message}`];
      }
    });
    expect(broken).toEqual([]);
  });

  // Each count gets every plural form that its language has, and only those, each showing the number.
  it.each(Object.entries(DICTIONARIES))("%s has the plural forms of its language", (language, dictionary) => {
    const categories = [...new Intl.PluralRules(language).resolvedOptions().pluralCategories].sort();
    const faults = englishKeys.flatMap((key) => {
      const blocks = pluralBlocks(parseMessage(dictionary[key] ?? ""));
      const counted = new Set(blocks.map((b) => b.name));
      const lost = pluralBlocks(parseMessage(en[key] ?? ""))
        .filter((b) => !counted.has(b.name))
        .map((b) => `${key}: no plural forms for {${b.name}}`);
      const wrong = blocks.flatMap((b) => {
        const forms = [...b.forms.keys()].sort();
        const numberless = [...b.forms].filter(([, parts]) => !parts.some((p) => typeof p === "string" && p.includes("#")));
        return [
          ...(forms.join() === categories.join() ? [] : [`${key}: {${b.name}} has ${forms.join("/")}, needs ${categories.join("/")}`]),
          ...numberless.map(([form]) => `${key}: {${b.name}} form ${form} does not show the number`),
        ];
      });
      return [...lost, ...wrong];
    });
    expect(faults).toEqual([]);
  });

  // Words that are spelled alike in English and the language, besides names that every language keeps.
  const KEPT = ["OK", "Git", "Cowork", "Beta", "Plugin", "http://localhost:3000", "{count} / {max}", "{pct}%"];
  const ALIKE: Record<string, string[]> = {
    tr: ["Model", "Plan"],
    de: ["Version {version}", "System", "Standard", "Navigation", "Browser", "Minimal", "Plan", "Global", "Skill", "Skills", "Skills ({count})", "Subagent"],
    es: ["No", "Plan", "General", "Local", "Global"],
    fr: ["Version {version}", "Minimal", "Standard", "Navigation", "Notes", "Note", "Discussion", "Sites", "Extensions", "Local", "Modes", "Question", "Plan", "Messages", "Global", "Convention"],
    "pt-BR": ["Sites", "Local", "Global"],
  };

  it.each(Object.entries(DICTIONARIES).filter(([language]) => language !== "en"))(
    "%s translates every text it does not share with English on purpose",
    (language, dictionary) => {
      const allowed = new Set([...KEPT, ...(ALIKE[language] ?? [])]);
      const untranslated = englishKeys.filter((key) => dictionary[key] === en[key] && !allowed.has(en[key] ?? ""));
      expect(untranslated).toEqual([]);
    },
  );

  // Marks that must never wrap onto a line of their own are bound to the word before them.
  it.each([
    ["de", / …/],
    ["de", / %/],
    ["fr", / [:;?!%»]/],
    ["fr", /« /],
    ["es", / %/],
  ])("%s has no plain space where a no-break one belongs: %s", (language, pattern) => {
    const dictionary = DICTIONARIES[language as keyof typeof DICTIONARIES];
    expect(Object.keys(dictionary).filter((key) => pattern.test(dictionary[key] ?? ""))).toEqual([]);
  });

  it("has no empty texts", () => {
    for (const [lang, dictionary] of Object.entries(DICTIONARIES)) {
      expect(Object.entries(dictionary).filter(([, v]) => v.trim() === "").map(([k]) => `${lang}:${k}`)).toEqual([]);
    }
  });

  it("holds every key that the sources look up", () => {
    const missing: string[] = [];
    for (const file of sourceFiles(SRC)) {
      const text = readFileSync(file, "utf8");
      for (const match of text.matchAll(/["'`]([a-z][A-Za-z]*\.[A-Za-z0-9_.]+)["'`]/g)) {
        const key = match[1] ?? "";
        const family = key.split(".")[0];
        // a key that ends with "." is a prefix that the caller completes from a value
        if (!families.has(family) || key.endsWith(".")) continue;
        if (!Object.prototype.hasOwnProperty.call(en, key)) missing.push(`${relative(SRC, file)}: ${key}`);
      }
    }
    expect(missing).toEqual([]);
  });
});
