import { afterEach, expect, it } from "vitest";
import { STORAGE_KEYS } from "../../appearance";
import { legacyNoteTexts } from "./memory";

afterEach(() => localStorage.clear());

it("imports old notes without an id or a title, and leaves out the old built-in examples", () => {
  const notes = [{ id: "note-arch", title: "Architecture", body: "x" }, { id: "n1", title: "  A  ", body: "" }, { body: "B" }, { title: 5, body: 6 }];
  localStorage.setItem(STORAGE_KEYS.knowledge, JSON.stringify(notes));
  expect(legacyNoteTexts()).toEqual(["A", "B"]);
});
