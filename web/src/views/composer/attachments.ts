// The composer's attachments: how files become them and how they join a message.
import type { ImageBlock } from "../../chat/types";
import { dataUrlToBlob } from "../../shared/image";
import { baseName } from "../../shared/paths";

export type Attachment = {
  id: string;
  kind: "image" | "file" | "workspace";
  name: string;
  size: number;
  mimeType?: string;
  data?: string;
  previewUrl?: string;
  text?: string;
  truncated?: boolean;
  path?: string;
};

export type ExternalDraft = { id: number | string; text: string; images?: ImageBlock[] };

export const MAX_ATTACHMENT_BYTES = 10_485_760;
export const MAX_TEXT_CHARS = 120_000;
const BINARY_PROBE_CHARS = 2048;
const MAX_IMAGE_SIDE = 2048;
const MAX_UNCHANGED_BASE64 = 3_500_000;
const MAX_PNG_BASE64 = 2_500_000;
const JPEG_QUALITY = 0.88;

export const FILE_PICKER_TYPES =
  "image/*,.txt,.md,.json,.ts,.tsx,.js,.jsx,.py,.rs,.go,.java,.c,.cpp,.h,.css,.html,.xml,.yaml,.yml,.toml,.sql,.sh,.csv,.log,.env.example";

const randomPart = (length: number) =>
  Array.from({ length }, () => Math.floor(Math.random() * 36).toString(36)).join("");
export const fileAttachmentId = (now = Date.now()) => `att-${now}-${randomPart(5)}`;
export const workspaceAttachmentId = (now = Date.now()) => `ws-${now}-${randomPart(4)}`;

export function formatFileSize(size: number): string {
  if (size < 1024) return `${size} B`;
  if (size < 1_048_576) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / 1_048_576).toFixed(1)} MB`;
}

/** The extension for a code fence: after the last dot of the last component unless that dot leads; else "file". */
export function attachmentExtension(name: string): string {
  const last = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  const dot = last.lastIndexOf(".");
  return dot > 0 ? last.slice(dot + 1) : "file";
}

const IMAGE_NAME = /\.(png|jpe?g|webp|gif|bmp)$/i;
export const isImageFile = (file: { type: string; name: string }) => file.type.startsWith("image/") || IMAGE_NAME.test(file.name);

/** What the page needs to look at an image and redraw it; the browser's by default. */
export interface ImageTools {
  load(address: string): Promise<{ width: number; height: number; source: CanvasImageSource } | null>;
  /** Draws the image at the size and returns the data address of that type, or null without a drawing context. */
  redraw(source: CanvasImageSource, width: number, height: number, type: string, quality: number): string | null;
}

export const pageImageTools: ImageTools = {
  load: (address) =>
    new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight, source: image });
      image.onerror = () => resolve(null);
      image.src = address;
    }),
  redraw: (source, width, height, type, quality) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (context === null) return null;
    context.drawImage(source, 0, 0, width, height);
    return canvas.toDataURL(type, quality);
  },
};

export type NormalizedImage = { mimeType: string; data: string; previewUrl: string };

const base64Of = (address: string) => address.slice(address.indexOf(",") + 1);
const UNCHANGED_TYPES = new Set(["image/png", "image/jpeg", "image/webp"]);

/** Keeps an image within the size the agent takes: small PNG, JPEG and WebP pass; others are redrawn. */
export async function normalizeImage(address: string, mediaType: string, tools: ImageTools = pageImageTools): Promise<NormalizedImage> {
  const data = base64Of(address);
  const untouched = { mimeType: mediaType, data, previewUrl: address };
  if (mediaType === "image/gif") return untouched;
  if (mediaType === "image/svg+xml") return svgAsPng(address, tools);
  const loaded = await tools.load(address).catch(() => null);
  if (loaded === null) return untouched;
  const { width, height } = loaded;
  if (UNCHANGED_TYPES.has(mediaType) && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE && data.length <= MAX_UNCHANGED_BASE64) {
    return untouched;
  }
  const [w, h] = fitted(width, height);
  const type = mediaType === "image/png" && data.length <= MAX_PNG_BASE64 ? "image/png" : "image/jpeg";
  const drawn = tools.redraw(loaded.source, w, h, type, JPEG_QUALITY);
  if (drawn === null) return untouched;
  return { mimeType: type, data: base64Of(drawn), previewUrl: drawn };
}

function fitted(width: number, height: number): [number, number] {
  const scale = Math.min(1, MAX_IMAGE_SIDE / Math.max(width || 1, height || 1));
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

/** An SVG the agent cannot take as it is and the page could not draw. */
export class NotDrawableError extends Error {
  constructor() {
    super("the image could not be drawn");
  }
}

/** The agent takes raster images only: an SVG is drawn at its own size (within the limit) and sent as PNG. */
async function svgAsPng(address: string, tools: ImageTools): Promise<NormalizedImage> {
  const loaded = await tools.load(address).catch(() => null);
  if (loaded === null || !(loaded.width > 0) || !(loaded.height > 0)) throw new NotDrawableError();
  const [w, h] = fitted(loaded.width, loaded.height);
  let drawn: string | null;
  try {
    drawn = tools.redraw(loaded.source, w, h, "image/png", JPEG_QUALITY);
  } catch {
    drawn = null; // a canvas the SVG tainted refuses to be read
  }
  if (drawn === null || !drawn.startsWith("data:image/png")) throw new NotDrawableError();
  return { mimeType: "image/png", data: base64Of(drawn), previewUrl: drawn };
}

function readAs(file: Blob, how: "text" | "data"): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error ?? new Error("the file could not be read"));
    if (how === "text") reader.readAsText(file);
    else reader.readAsDataURL(file);
  });
}

export type BuiltAttachment = { tooLarge: true } | { notDrawable: true } | { attachment: Attachment };

/** Reads a file into an attachment; a failed read rejects. */
export async function buildAttachment(file: File, tools: ImageTools = pageImageTools): Promise<BuiltAttachment> {
  if (file.size > MAX_ATTACHMENT_BYTES) return { tooLarge: true };
  if (isImageFile(file)) {
    const mediaType = file.type || "image/png";
    let image: NormalizedImage;
    try {
      image = await normalizeImage(await readAs(file, "data"), mediaType, tools);
    } catch (failure) {
      if (failure instanceof NotDrawableError) return { notDrawable: true };
      throw failure;
    }
    return { attachment: { id: fileAttachmentId(), kind: "image", name: file.name || "image.png", size: file.size, ...image } };
  }
  const text = await readAs(file, "text");
  let body = text;
  let truncated = false;
  if (text.slice(0, BINARY_PROBE_CHARS).includes("\u0000")) {
    body = `[Binary file attached: ${file.name} (${formatFileSize(file.size)}, ${file.type || "application/octet-stream"})]`;
  } else if (text.length > MAX_TEXT_CHARS) {
    body = `${text.slice(0, MAX_TEXT_CHARS)}\n…(truncated)`;
    truncated = true;
  }
  return { attachment: { id: fileAttachmentId(), kind: "file", name: file.name, size: file.size, text: body, truncated } };
}

export function workspaceAttachment(path: string): Attachment {
  return { id: workspaceAttachmentId(), kind: "workspace", name: baseName(path), size: 0, path };
}

/** Images handed back by the shell (a reused message) as attachments. */
export function restoredAttachments(draftId: number | string, images: readonly ImageBlock[]): Attachment[] {
  return images.map((image, i) => {
    const subtype = image.mimeType.split("/")[1] || "png";
    return {
      id: `restored-${draftId}-${i}`,
      kind: "image",
      name: `image-${i + 1}.${subtype}`,
      size: Math.round((image.data.length * 3) / 4),
      mimeType: image.mimeType,
      data: image.data,
      previewUrl: `data:${image.mimeType};base64,${image.data}`,
    };
  });
}

export function composeMessage(text: string, attachments: readonly Attachment[]): { message: string; images: ImageBlock[] } {
  const parts: string[] = [];
  const images: ImageBlock[] = [];
  for (const att of attachments) {
    if (att.kind === "image") {
      if (att.data !== undefined && att.mimeType !== undefined) images.push({ type: "image", data: att.data, mimeType: att.mimeType });
    } else if (att.kind === "workspace") {
      parts.push(`@${att.path ?? att.name}`);
    } else {
      parts.push(`Attached file \`${att.name}\`:\n\`\`\`${attachmentExtension(att.name)}\n${att.text ?? ""}\n\`\`\``);
    }
  }
  const trimmed = text.trim();
  if (trimmed !== "") parts.push(trimmed);
  const joined = parts.join("\n\n");
  const message = joined === "" && images.length > 0 ? "Please inspect the attached image(s)." : joined;
  return { message, images };
}

/** A pasted clipboard image as a file. */
export function dataUrlToFile(address: string, name = "clipboard.png"): File {
  const blob = dataUrlToBlob(address);
  return new File([blob], name, { type: blob.type || "image/png" });
}
