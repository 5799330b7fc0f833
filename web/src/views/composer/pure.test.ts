import { describe, expect, it, vi } from "vitest";
import { translate } from "../../i18n/translate";
import {
  attachmentExtension,
  buildAttachment,
  composeMessage,
  formatFileSize,
  normalizeImage,
  NotDrawableError,
  restoredAttachments,
  type Attachment,
  type ImageTools,
} from "./attachments";
import { contextSplit, formatContextWindow } from "./context_usage";
import { buildSlashEntries, rankSlashEntries, slashQuery, slashRows } from "./slash";

const t = (key: string, values?: Readonly<Record<string, unknown>>) => translate("en", key, values);

function sized(file: File, size: number): File {
  Object.defineProperty(file, "size", { value: size });
  return file;
}

describe("buildAttachment", () => {
  it("refuses a file one byte over the limit and accepts one at it", async () => {
    expect(await buildAttachment(sized(new File(["x"], "big.txt"), 10_485_761))).toEqual({ tooLarge: true });
    const ok = await buildAttachment(sized(new File(["x"], "edge.txt", { type: "text/plain" }), 10_485_760));
    expect("attachment" in ok && ok.attachment.text).toBe("x");
  });

  it.each([
    { name: "long.txt", body: "a".repeat(130_000), text: `${"a".repeat(120_000)}\n…(truncated)`, truncated: true },
    { name: "short.md", body: "# hi", text: "# hi", truncated: false },
    { name: "blob.dat", body: `ab\u0000cd`, text: "[Binary file attached: blob.dat (5 B, application/octet-stream)]", truncated: false },
  ])("reads $name as text", async ({ name, body, text, truncated }) => {
    const result = await buildAttachment(new File([body], name));
    expect("attachment" in result && result.attachment).toMatchObject({ kind: "file", name, text, truncated });
    expect("attachment" in result && result.attachment.id).toMatch(/^att-\d+-[0-9a-z]{5}$/);
  });

  it("reads an image by name even without a type and passes it through the image rules", async () => {
    const tools: ImageTools = { load: vi.fn(async () => null), redraw: vi.fn(() => null) };
    const result = await buildAttachment(new File([new Uint8Array([1, 2, 3])], "shot.PNG"), tools);
    expect("attachment" in result && result.attachment).toMatchObject({ kind: "image", name: "shot.PNG", mimeType: "image/png", data: "AQID" });
  });
});

describe("normalizeImage", () => {
  const address = (type: string, length: number) => `data:${type};base64,${"A".repeat(length)}`;
  function tools(width: number, height: number, context = true) {
    const redraw = vi.fn((_s: CanvasImageSource, _w: number, _h: number, type: string) => (context ? `data:${type};base64,REDRAWN` : null));
    return { load: vi.fn(async () => ({ width, height, source: {} as CanvasImageSource })), redraw };
  }

  it.each([
    { what: "a wide PNG with little data stays PNG", type: "image/png", len: 100, w: 3000, h: 1000, size: [2048, 683], out: "image/png" },
    { what: "a wide PNG with much data becomes JPEG", type: "image/png", len: 2_500_001, w: 3000, h: 1000, size: [2048, 683], out: "image/jpeg" },
    { what: "a small PNG with too much data is redrawn at its size", type: "image/png", len: 3_500_001, w: 100, h: 50, size: [100, 50], out: "image/jpeg" },
    { what: "a BMP is always redrawn as JPEG", type: "image/bmp", len: 10, w: 20, h: 10, size: [20, 10], out: "image/jpeg" },
    { what: "a side of 0 gives a canvas of at least 1", type: "image/bmp", len: 10, w: 0, h: 0, size: [1, 1], out: "image/jpeg" },
  ])("$what", async ({ type, len, w, h, size, out }) => {
    const fake = tools(w, h);
    const result = await normalizeImage(address(type, len), type, fake);
    expect(fake.redraw).toHaveBeenCalledWith(expect.anything(), size[0], size[1], out, 0.88);
    expect(result).toEqual({ mimeType: out, data: "REDRAWN", previewUrl: `data:${out};base64,REDRAWN` });
  });

  it.each([
    { what: "a small JPEG", type: "image/jpeg", w: 1000, h: 1000, mime: "image/jpeg" },
    { what: "a GIF of any size", type: "image/gif", w: 9000, h: 9000, mime: "image/gif" },
  ])("passes $what unchanged", async ({ type, w, h, mime }) => {
    const fake = tools(w, h);
    const src = address(type, 40);
    expect(await normalizeImage(src, type, fake)).toEqual({ mimeType: mime, data: "A".repeat(40), previewUrl: src });
    expect(fake.redraw).not.toHaveBeenCalled();
  });

  it.each([
    { what: "at its own size", w: 300, h: 120, size: [300, 120] },
    { what: "within the side limit", w: 4096, h: 1024, size: [2048, 512] },
  ])("draws an SVG $what and sends real PNG data", async ({ w, h, size }) => {
    const fake = tools(w, h);
    const result = await normalizeImage(address("image/svg+xml", 40), "image/svg+xml", fake);
    expect(fake.redraw).toHaveBeenCalledWith(expect.anything(), size[0], size[1], "image/png", 0.88);
    expect(result).toEqual({ mimeType: "image/png", data: "REDRAWN", previewUrl: "data:image/png;base64,REDRAWN" });
  });

  it.each([
    { what: "cannot be loaded", fake: { load: async () => null, redraw: () => "data:image/png;base64,X" } as ImageTools },
    { what: "has no size", fake: tools(0, 0) },
    { what: "finds no drawing context", fake: tools(10, 10, false) },
    {
      what: "taints the canvas",
      fake: {
        load: async () => ({ width: 5, height: 5, source: {} as CanvasImageSource }),
        redraw: () => {
          throw new DOMException("tainted", "SecurityError");
        },
      } as ImageTools,
    },
  ])("refuses an SVG that $what instead of sending SVG bytes as PNG", async ({ fake }) => {
    await expect(normalizeImage(address("image/svg+xml", 40), "image/svg+xml", fake)).rejects.toBeInstanceOf(NotDrawableError);
    const file = new File(["<svg/>"], "logo.svg", { type: "image/svg+xml" });
    expect(await buildAttachment(file, fake)).toEqual({ notDrawable: true });
  });

  it("keeps an image that cannot be loaded or drawn as it was read", async () => {
    const src = address("image/bmp", 8);
    const unloadable: ImageTools = { load: async () => null, redraw: () => "never" };
    expect(await normalizeImage(src, "image/bmp", unloadable)).toEqual({ mimeType: "image/bmp", data: "A".repeat(8), previewUrl: src });
    expect(await normalizeImage(src, "image/bmp", tools(10, 10, false))).toEqual({ mimeType: "image/bmp", data: "A".repeat(8), previewUrl: src });
  });
});

describe("composeMessage", () => {
  const image: Attachment = { id: "i", kind: "image", name: "a.png", size: 3, mimeType: "image/png", data: "AAA", previewUrl: "data:," };
  const file: Attachment = { id: "f", kind: "file", name: "src/notes.md", size: 5, text: "hello" };
  const project: Attachment = { id: "w", kind: "workspace", name: "a.ts", size: 0, path: "src/a.ts" };

  it.each([
    { text: "  ", atts: [image], message: "Please inspect the attached image(s).", images: 1 },
    { text: " look ", atts: [file], message: "Attached file `src/notes.md`:\n```md\nhello\n```\n\nlook", images: 0 },
    { text: "why?", atts: [project, image], message: "@src/a.ts\n\nwhy?", images: 1 },
    { text: "", atts: [], message: "", images: 0 },
  ])("$message", ({ text, atts, message, images }) => {
    const out = composeMessage(text, atts);
    expect(out.message).toBe(message);
    expect(out.images).toHaveLength(images);
  });

  it.each([
    ["a/b.tar.gz", "gz"],
    ["Makefile", "file"],
    [".env", "file"],
    ["dir.d\\name.", ""],
    ["x.y/README", "file"],
  ])("fence extension of %s", (name, ext) => {
    expect(attachmentExtension(name)).toBe(ext);
  });

  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1_048_575, "1024.0 KB"],
    [1_572_864, "1.5 MB"],
  ])("size %d is %s", (size, text) => {
    expect(formatFileSize(size)).toBe(text);
  });

  it("names handed-back images by position and subtype", () => {
    const [a, b] = restoredAttachments(7, [
      { type: "image", data: "AAAA", mimeType: "image/jpeg" },
      { type: "image", data: "AA", mimeType: "weird" },
    ]);
    expect(a).toMatchObject({ id: "restored-7-0", name: "image-1.jpeg", size: 3, previewUrl: "data:image/jpeg;base64,AAAA" });
    expect(b).toMatchObject({ id: "restored-7-1", name: "image-2.png", size: 2 });
  });
});

describe("slash entries", () => {
  const commands = [
    { name: "review", description: "Review code", source: "skill" },
    { name: "review", description: "Again", source: "skill" },
    { name: "usage", description: "own text", source: "extension" },
    { name: "deploy", description: "", source: "extension" },
    { name: "standup", description: "Daily notes", source: "prompt" },
    { name: "deploy", description: "second", source: "prompt" },
    { name: "mystery", description: "", source: "other" },
  ];

  it("lists modes, built-in commands, then the agent's in order, each command name once", () => {
    const entries = buildSlashEntries(commands, true, t);
    expect(entries.map((e) => e.id)).toEqual([
      "mode:plan", "mode:perm:ask", "mode:perm:accept-edits", "mode:perm:auto",
      "cmd:plan", "cmd:permissions", "cmd:usage", "cmd:language", "cmd:byok", "cmd:subagent", "cmd:branch", "cmd:help",
      "skill:review", "skill:review", "cmd:deploy", "cmd:standup",
    ]);
    expect(entries[0]?.description).toBe("Toggle read-only plan mode · Plan mode on");
    expect(entries.find((e) => e.id === "cmd:usage")?.description).toBe("Show allowance and monthly usage");
    expect(entries.find((e) => e.id === "cmd:standup")).toMatchObject({ icon: "template", description: "Daily notes" });
    expect(entries.find((e) => e.id === "cmd:deploy")).toMatchObject({ icon: "command", description: "" });
  });

  it("ranks labels that begin with the query first, then any that contain it, in list order", () => {
    const entries = buildSlashEntries([], false, t);
    expect(rankSlashEntries(entries, " PERM").map((e) => e.id)).toEqual([
      "mode:perm:ask", "mode:perm:accept-edits", "mode:perm:auto", "cmd:permissions",
    ]);
    expect(rankSlashEntries(entries, "branch").map((e) => e.id)).toEqual(["cmd:branch"]);
    expect(rankSlashEntries(entries, "plan").map((e) => e.id)).toEqual(["mode:plan", "cmd:plan"]);
  });

  it.each([
    ["/", ""],
    ["/perm", "perm"],
    ["/perm ask", null],
    ["hi /x", null],
    ["", null],
  ])("query of %j", (text, query) => {
    expect(slashQuery(text)).toBe(query);
  });

  it("shows the recent entries that still exist, else the first eight", () => {
    const entries = buildSlashEntries([], false, t);
    expect(slashRows(entries, "", "recent", ["cmd:help", "gone", "mode:plan"]).map((e) => e.id)).toEqual(["cmd:help", "mode:plan"]);
    expect(slashRows(entries, "", "recent", ["gone"])).toEqual(entries.slice(0, 8));
    expect(slashRows(entries, "", "skills", [])).toEqual([]);
  });
});

describe("context figures", () => {
  it.each([
    [200_000, "200K"],
    [1_000_000, "1M"],
    [1_500_000, "1.5M"],
    [0, "128K"],
    [undefined, "128K"],
    [-5, "128K"],
    [1499, "1K"],
  ])("window %s is %s", (size, text) => {
    expect(formatContextWindow(size)).toBe(text);
  });

  it.each([
    [50, true, { system: 2, tools: 6, skills: 1, other: 4, messages: 37 }],
    [50, false, { system: 2, tools: 6, skills: 0, other: 4, messages: 38 }],
    [2, true, { system: 2, tools: 0, skills: 0, other: 0, messages: 0 }],
    [0, true, { system: 0, tools: 0, skills: 0, other: 0, messages: 0 }],
    [100, false, { system: 2, tools: 12, skills: 0, other: 7, messages: 79 }],
  ])("split at %d%% (skills %s)", (p, skills, split) => {
    expect(contextSplit(p, skills)).toEqual(split);
  });
});
