import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { DICTIONARIES, placeholders } from "./translate";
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
    ["app.loading", ["Starting…", "Başlatılıyor…", "Wird gestartet …", "Iniciando…", "Démarrage…", "Iniciando…"]],
    ["sidebar.newTask", ["New Task", "Yeni Görev", "Neue Aufgabe", "Nueva tarea", "Nouvelle tâche", "Nova tarefa"]],
    ["sessions.untitled", ["Untitled chat", "Başlıksız sohbet", "Unbenannter Chat", "Chat sin título", "Conversation sans titre", "Chat sem título"]],
    [
      "chat.error",
      [
        "Something went wrong: {message}",
        "Bir şeyler ters gitti: {message}",
        "Etwas ist schiefgelaufen: {message}",
        "Algo salió mal: {message}",
        "Une erreur s'est produite : {message}",
        "Algo deu errado: {message}",
      ],
    ],
  ])("%s has its fixed texts in every language", (key, texts) => {
    expect(Object.values(DICTIONARIES).map((dictionary) => dictionary[key])).toEqual(texts);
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
