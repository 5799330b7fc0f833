import { describe, expect, it } from "vitest";
import type { AgentResponse } from "../agent/requests";
import { answerData, readContextStats, readModels, readSlashCommands, readTexts } from "./readers";

describe("reading ill-shaped answers", () => {
  it.each([
    ["data that is text", { type: "response", id: "w1", data: "oops" }, {}],
    ["data that is a list", { type: "response", id: "w1", data: [1] }, {}],
    ["no data", { type: "response", id: "w1" }, {}],
    ["an object", { type: "response", id: "w1", data: { a: 1 } }, { a: 1 }],
  ])("answer data from %s", (_name, answer, expected) => {
    expect(answerData(answer as AgentResponse)).toEqual(expected);
  });

  it("keeps only well-formed models, texts and commands", () => {
    expect(
      readModels([{ id: "a", provider: "p", name: 3, contextWindow: "big" }, { id: 1, provider: "p" }, null, { provider: "p" }]),
    ).toEqual([{ id: "a", provider: "p" }]);
    expect(readModels({ models: [] })).toEqual([]);
    expect(readTexts(["off", 2, null, "high"])).toEqual(["off", "high"]);
    expect(readSlashCommands([{ name: "plan", description: 5 }, { description: "x" }, "name"])).toEqual([
      { name: "plan", description: "", source: "" },
    ]);
  });

  it.each([
    ["no context usage", { toolCalls: 3 }, null],
    ["context usage that is not an object", { contextUsage: 5 }, null],
    [
      "figures that are not numbers",
      { contextUsage: { tokens: "9", contextWindow: 100, percent: Number.NaN }, totalMessages: 2 },
      { tokens: 0, contextWindow: 100, percent: 0, toolCalls: 0, totalMessages: 2 },
    ],
  ])("context figures with %s", (_name, data, expected) => {
    expect(readContextStats(data)).toEqual(expected);
  });
});
