import { describe, expect, it, vi } from "vitest";
import { copyImageToClipboard, dataUrlToBlob, IMAGE_ERRORS, type ImageClipboard } from "./image";

const text = (blob: Blob) => blob.text();

describe("dataUrlToBlob", () => {
  it.each([
    { address: "data:image/png;base64,aGk=", type: "image/png", body: "hi" },
    { address: "data:;base64,aGk=", type: "image/png", body: "hi" },
    { address: "data:image/svg+xml,%3Csvg%2F%3E", type: "image/svg+xml", body: "<svg/>" },
    { address: "data:image/jpeg;name=a.jpg;base64,aGk=", type: "image/jpeg", body: "hi" },
  ])("$address", async ({ address, type, body }) => {
    const blob = dataUrlToBlob(address);
    expect(blob.type).toBe(type);
    expect(await text(blob)).toBe(body);
  });

  it.each(["http://x/a.png", "data:image/png;base64", "", "data:image/png;base64,@@@", "data:text/plain,%E0%A4%A"])(
    "refuses %j",
    (address) => {
      expect(() => dataUrlToBlob(address)).toThrow(IMAGE_ERRORS.unsupported);
    },
  );
});

describe("copyImageToClipboard", () => {
  const png = "data:image/png;base64,aGk=";
  const jpeg = "data:image/jpeg;base64,aGk=";

  function fakeClipboard(overrides: Partial<ImageClipboard> = {}) {
    const written: Blob[] = [];
    const clipboard: ImageClipboard = {
      convertToPng: vi.fn(async () => new Blob(["converted"], { type: "image/png" })),
      writePng: async (blob) => void written.push(blob),
      ...overrides,
    };
    return { clipboard, written };
  }

  it("writes PNG data as it is and converts anything else first", async () => {
    const a = fakeClipboard();
    await copyImageToClipboard(png, a.clipboard);
    expect(a.clipboard.convertToPng).not.toHaveBeenCalled();
    expect(await text(a.written[0]!)).toBe("hi");

    const b = fakeClipboard();
    await copyImageToClipboard(jpeg, b.clipboard);
    expect(b.written.map((blob) => blob.type)).toEqual(["image/png"]);
    expect(await text(b.written[0]!)).toBe("converted");
  });

  it.each([
    { name: "a bad address", address: "nope", overrides: {}, error: IMAGE_ERRORS.unsupported },
    { name: "no image clipboard", address: png, overrides: { writePng: undefined }, error: IMAGE_ERRORS.unavailable },
    {
      name: "an image that does not load",
      address: jpeg,
      overrides: { convertToPng: () => Promise.reject(new Error(IMAGE_ERRORS.load)) },
      error: IMAGE_ERRORS.load,
    },
    {
      name: "a refused write",
      address: png,
      overrides: { writePng: () => Promise.reject(new Error("NotAllowedError")) },
      error: "NotAllowedError",
    },
  ])("fails on $name", async ({ address, overrides, error }) => {
    await expect(copyImageToClipboard(address, fakeClipboard(overrides).clipboard)).rejects.toThrow(error);
  });
});
