import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { I18nProvider, useI18n } from "./I18nProvider";
import { translate } from "./translate";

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
