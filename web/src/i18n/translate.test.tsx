import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { I18nProvider, useI18n } from "./I18nProvider";
import { translate } from "./translate";
import { parseMessage } from "./message";

afterEach(cleanup);

describe("translate", () => {
  it.each([
    { lang: "de", key: "sidebar.newTask", values: undefined, expected: "Neue Aufgabe" },
    { lang: "tr", key: "chat.error", values: { message: "x" }, expected: "Bir şeyler ters gitti: x" },
    // unknown language and unknown key fall back to English, then to the key
    { lang: "xx", key: "app.loading", values: undefined, expected: "Starting…" },
    { lang: "fr", key: "memory.error.weird_code", values: undefined, expected: "memory.error.weird_code" },
    // only own properties count as entries
    { lang: "en", key: "constructor", values: undefined, expected: "constructor" },
    { lang: "toString", key: "app.loading", values: undefined, expected: "Starting…" },
    // a missing value leaves its placeholder
    { lang: "en", key: "chat.error", values: undefined, expected: "Something went wrong: {message}" },
    { lang: "en", key: "chat.error", values: { other: 1 }, expected: "Something went wrong: {message}" },
    // zero and empty still replace
    { lang: "en", key: "chat.queued", values: { count: 0 }, expected: "0 waiting" },
    { lang: "en", key: "chat.error", values: { message: "" }, expected: "Something went wrong: " },
    { lang: "en", key: "timeline.ranToolsFailed", values: { count: 3, failed: false }, expected: "Ran 3 tools, false failed" },
    // placeholders are not re-expanded from values
    { lang: "en", key: "chat.error", values: { message: "{message}" }, expected: "Something went wrong: {message}" },
    // a key that is not in English is itself filled
    { lang: "en", key: "x {a} {b-c}", values: { a: "A", "b-c": "B" }, expected: "x A {b-c}" },
  ])("$lang $key", ({ lang, key, values, expected }) => {
    expect(translate(lang, key, values)).toBe(expected);
  });
});

describe("plural forms", () => {
  it.each([
    // English: one and other
    { lang: "en", key: "tool.editedFiles", values: { count: 1 }, expected: "Edited 1 file" },
    { lang: "en", key: "tool.editedFiles", values: { count: 0 }, expected: "Edited 0 files" },
    { lang: "en", key: "timeline.ranToolsFailed", values: { count: 1, failed: 1 }, expected: "Ran 1 tool, 1 failed" },
    { lang: "en", key: "settings.memoryCountAll", values: { count: 6, workspaces: 1 }, expected: "All workspaces: 6 notes in 1 workspace" },
    { lang: "en", key: "memory.stats.global", values: { sessions: 1, turns: 2, workspaces: 1 }, expected: "1 session · 2 runs · 1 workspace" },
    { lang: "en", key: "memory.migrated", values: { count: 1 }, expected: "1 note from the old Knowledge Center was moved to global memory." },
    // Turkish: a noun after a number stays singular
    { lang: "tr", key: "tool.editedFiles", values: { count: 1 }, expected: "1 dosya düzenlendi" },
    { lang: "tr", key: "tool.editedFiles", values: { count: 5 }, expected: "5 dosya düzenlendi" },
    { lang: "tr", key: "settings.memoryCountAll", values: { count: 6, workspaces: 2 }, expected: "Tüm çalışma alanları: 2 çalışma alanında 6 not" },
    // German: one and other, with the dative plural after "in"
    { lang: "de", key: "timeline.filesChanged", values: { count: 1 }, expected: "1 Datei geändert" },
    { lang: "de", key: "timeline.filesChanged", values: { count: 0 }, expected: "0 Dateien geändert" },
    { lang: "de", key: "settings.memoryCountAll", values: { count: 1, workspaces: 3 }, expected: "Alle Arbeitsbereiche: 1 Notiz in 3 Arbeitsbereichen" },
    // Spanish: one, other, and "de" before the noun for whole millions
    { lang: "es", key: "timeline.ranTools", values: { count: 1 }, expected: "Se ejecutó 1 herramienta" },
    { lang: "es", key: "timeline.ranTools", values: { count: 2 }, expected: "Se ejecutaron 2 herramientas" },
    { lang: "es", key: "tool.editedFiles", values: { count: 1000000 }, expected: "1000000 de archivos editados" },
    { lang: "es", key: "timeline.ranToolsFailed", values: { count: 3, failed: 1 }, expected: "Se ejecutaron 3 herramientas, 1 falló" },
    // French: 0 and 1 are singular
    { lang: "fr", key: "tool.editedFiles", values: { count: 0 }, expected: "0 fichier modifié" },
    { lang: "fr", key: "tool.editedFiles", values: { count: 1 }, expected: "1 fichier modifié" },
    { lang: "fr", key: "tool.editedFiles", values: { count: 2 }, expected: "2 fichiers modifiés" },
    { lang: "fr", key: "extensions.mcpTools", values: { count: 1000000 }, expected: "1000000 d'outils" },
    { lang: "fr", key: "settings.memoryCountAll", values: { count: 6, workspaces: 1 }, expected: "Tous les espaces de travail\u00a0: 6 notes dans 1 espace" },
    // Brazilian Portuguese: 0 and 1 are singular
    { lang: "pt-BR", key: "tool.showMoreFiles", values: { count: 1 }, expected: "Mostrar mais 1 arquivo" },
    { lang: "pt-BR", key: "tool.showMoreFiles", values: { count: 4 }, expected: "Mostrar mais 4 arquivos" },
    { lang: "pt-BR", key: "memory.stats.workspace", values: { sessions: 0, turns: 1, notes: 2 }, expected: "0 sessão · 1 execução · 2 notas" },
    // a language may count where English does not
    { lang: "fr", key: "todo.progress", values: { done: 1, total: 3 }, expected: "1/3 terminée" },
    { lang: "es", key: "todo.progress", values: { done: 2, total: 3 }, expected: "2/3 hechas" },
    { lang: "en", key: "todo.progress", values: { done: 1, total: 3 }, expected: "1/3 done" },
    { lang: "tr", key: "settings.indexedFiles", values: { count: 1 }, expected: "1 indekslenmiş dosya" },
    // a number and its unit never wrap apart
    { lang: "de", key: "timeline.seconds", values: { count: 3 }, expected: "3\u00a0s" },
    // a count given as text is read as a number; anything else takes the general form
    { lang: "de", key: "extensions.mcpTools", values: { count: "1" }, expected: "1 Werkzeug" },
    { lang: "de", key: "extensions.mcpTools", values: { count: "viele" }, expected: "viele Werkzeuge" },
    { lang: "en", key: "extensions.mcpTools", values: { count: 1.5 }, expected: "1.5 tools" },
    // a missing count shows its placeholder, as a plain one would
    { lang: "en", key: "tool.editedFiles", values: undefined, expected: "Edited {count} files" },
    { lang: "fr", key: "chat.compactionTokens", values: { before: 9 }, expected: "9 → {after} jetons" },
    // a text that falls back to English takes the English rules
    { lang: "xx", key: "tool.editedFiles", values: { count: 0 }, expected: "Edited 0 files" },
    // "#" in a value is not a number sign, and values are not re-expanded
    { lang: "en", key: "chat.compactionTokens", values: { before: "#", after: 1 }, expected: "# → 1 token" },
  ])("$lang $key $values", ({ lang, key, values, expected }) => {
    expect(translate(lang, key, values)).toBe(expected);
  });
});

describe("message syntax", () => {
  it.each([
    { text: "{n, plural, one {# a} other {# b}}", values: { n: 1 }, expected: "1 a" },
    { text: "{n,plural,one{# a}other{# b}} c", values: { n: 2 }, expected: "2 b c" },
    // forms hold placeholders and further blocks, each "#" its own number
    { text: "{n, plural, one {# in {f}} other {# in {f}s}}", values: { n: 3, f: "x" }, expected: "3 in xs" },
    { text: "{n, plural, one {# x {m, plural, one {# y} other {# ys}}} other {# xs}}", values: { n: 1, m: 4 }, expected: "1 x 4 ys" },
    // a form that the text lacks falls back to "other"
    { text: "{n, plural, other {# b}}", values: { n: 1 }, expected: "1 b" },
    // braces that are no plural block stay as they are
    { text: "{n} {n, select, a {b}}", values: { n: 1 }, expected: "1 {n, select, a {b}}" },
    // a broken block is shown as written rather than lost
    { text: "{n, plural, one {# a}", values: { n: 1 }, expected: "{n, plural, one {# a}" },
    { text: "{n, plural, one {# a} lots {# b} other {# c}}", values: { n: 1 }, expected: "{n, plural, one {# a} lots {# b} other {# c}}" },
  ])("$text", ({ text, values, expected }) => {
    expect(translate("en", text, values)).toBe(expected);
  });

  it.each([
    ["{n, plural, one {# a}", /unclosed brace/],
    ["{n, plural, one {# a} other {# b}", /bad plural form|unclosed/],
    ["{n, plural, one {# a}}", /no "other" form/],
    ["{n, plural, one {# a} one {# b} other {# c}}", /twice/],
    ["{n, plural, few {# a} lots {# b} other {# c}}", /bad plural form/],
  ])("%s is refused with a reason", (text, reason) => {
    expect(() => parseMessage(text)).toThrow(reason);
  });
});

function Probe(props: { k: string }) {
  const { language, t } = useI18n();
  return <p>{`${language}:${t(props.k)}`}</p>;
}

describe("I18nProvider", () => {
  it("binds the lookup to its language and re-renders on change", () => {
    const view = render(
      <I18nProvider language="es">
        <Probe k="sessions.untitled" />
      </I18nProvider>,
    );
    expect(screen.getByText("es:Chat sin título")).toBeTruthy();
    view.rerender(
      <I18nProvider language="pt-BR">
        <Probe k="sessions.untitled" />
      </I18nProvider>,
    );
    expect(screen.getByText("pt-BR:Chat sem título")).toBeTruthy();
  });

  it("shows keys outside a provider", () => {
    render(<Probe k="sessions.untitled" />);
    expect(screen.getByText("en:sessions.untitled")).toBeTruthy();
  });
});
