/** Failure texts of the image helpers; callers show their own text instead. */
export const IMAGE_ERRORS = {
  unsupported: "Unsupported image source",
  load: "Cannot load image",
  convert: "Cannot convert image",
  unavailable: "Image clipboard is not available",
} as const;

/** The binary data of a data address ("data:[type][;base64],payload"). */
export function dataUrlToBlob(dataAddress: string): Blob {
  const comma = dataAddress.indexOf(",");
  if (!dataAddress.startsWith("data:") || comma < 0) throw new Error(IMAGE_ERRORS.unsupported);
  const header = dataAddress.slice(5, comma);
  const payload = dataAddress.slice(comma + 1);
  const type = header.split(";")[0] || "image/png";
  try {
    if (/;base64/i.test(header)) {
      const bytes = Uint8Array.from(atob(payload.replace(/\s+/g, "")), (c) => c.charCodeAt(0));
      return new Blob([bytes], { type });
    }
    return new Blob([decodeURIComponent(payload)], { type });
  } catch {
    // broken base64 or percent escapes
    throw new Error(IMAGE_ERRORS.unsupported);
  }
}

/** Draws an image on a canvas of its natural size and encodes it as PNG. */
export async function convertToPng(blob: Blob): Promise<Blob> {
  const url = URL.createObjectURL(blob);
  try {
    const image = await new Promise<HTMLImageElement>((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error(IMAGE_ERRORS.load));
      img.src = url;
    });
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, image.naturalWidth);
    canvas.height = Math.max(1, image.naturalHeight);
    const context = canvas.getContext("2d");
    if (!context) throw new Error(IMAGE_ERRORS.convert);
    context.drawImage(image, 0, 0);
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!png) throw new Error(IMAGE_ERRORS.convert);
    return png;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** The clipboard abilities the copy needs; the page's own by default. */
export interface ImageClipboard {
  /** Writes one PNG image, or is absent when the page cannot write images. */
  writePng?: (png: Blob) => Promise<void>;
  convertToPng: (blob: Blob) => Promise<Blob>;
}

export function pageImageClipboard(): ImageClipboard {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  const Item = typeof ClipboardItem === "function" ? ClipboardItem : undefined;
  return {
    convertToPng,
    writePng: clipboard?.write && Item ? (png) => clipboard.write([new Item({ "image/png": png })]) : undefined,
  };
}

/** Puts the image of a data address on the system clipboard as PNG. */
export async function copyImageToClipboard(dataAddress: string, clipboard: ImageClipboard = pageImageClipboard()): Promise<void> {
  const blob = dataUrlToBlob(dataAddress);
  const png = blob.type === "image/png" ? blob : await clipboard.convertToPng(blob);
  if (!clipboard.writePng) throw new Error(IMAGE_ERRORS.unavailable);
  await clipboard.writePng(png.type === "image/png" ? png : new Blob([png], { type: "image/png" }));
}
