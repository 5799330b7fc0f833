import { describe, expect, it } from "vitest";
import { LANGUAGES, normalizeLanguage, pickLanguage } from "./languages";

describe("normalizeLanguage", () => {
  it.each([
    ["en-US", "en"],
    ["pt_PT", "pt-BR"],
    ["PT-br", "pt-BR"],
    ["pt", "pt-BR"],
    ["de-AT", "de"],
    ["TR", "tr"],
    ["fr_CA", "fr"],
    ["es-419", "es"],
    ["zh-CN", undefined],
    ["", undefined],
    [undefined, undefined],
    [null, undefined],
    ["-", undefined],
  ])("%s gives %s", (tag, expected) => {
    expect(normalizeLanguage(tag)).toBe(expected);
  });
});

describe("pickLanguage", () => {
  it.each([
    { explicit: undefined, preferred: ["fr-CA", "en"], expected: "fr" },
    { explicit: "tr", preferred: ["fr-CA", "en"], expected: "tr" },
    { explicit: "xx", preferred: ["zh-CN", "de-DE"], expected: "de" },
    { explicit: "", preferred: [], expected: "en" },
    { explicit: null, preferred: ["ja", "ko"], expected: "en" },
  ])("$explicit over $preferred gives $expected", ({ explicit, preferred, expected }) => {
    expect(pickLanguage(explicit, preferred)).toBe(expected);
  });

  it("lists the six languages in menu order", () => {
    expect(LANGUAGES.map((l) => l.tag)).toEqual(["en", "tr", "de", "es", "fr", "pt-BR"]);
  });
});
