// Small readers of agent content, shared by records, history and display.
import type { ImageBlock, ShellStatus } from "./types";

export const OUTPUT_LIMIT = 40_000;
export const COWORK_PREFIX_START = "[Cowork Mode";

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isBlank(text: string): boolean {
  return text.trim() === "";
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** A record value shown as text: absent gives "", a text is kept, others are written as JSON. */
export function asText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  try {
    return JSON.stringify(value) ?? "";
  } catch {
    return String(value);
  }
}

/** Keeps outputs bounded: a longer text becomes its first 40,000 characters, a line break and "…". */
export function capOutput(text: string): string {
  if (text.length <= OUTPUT_LIMIT) return text;
  let end = OUTPUT_LIMIT;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1; // never leave half a pair
  return `${text.slice(0, end)}\n…`;
}

export function contentText(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  const texts: string[] = [];
  for (const part of content) {
    if (isRecord(part) && part.type === "text" && typeof part.text === "string" && part.text !== "") {
      texts.push(part.text);
    }
  }
  return texts.join("\n");
}

export function contentImages(content: unknown): ImageBlock[] | undefined {
  if (!Array.isArray(content)) return undefined;
  const images: ImageBlock[] = [];
  for (const part of content) {
    if (isRecord(part) && part.type === "image" && typeof part.data === "string" && typeof part.mimeType === "string") {
      images.push({ type: "image", data: part.data, mimeType: part.mimeType });
    }
  }
  return images.length > 0 ? images : undefined;
}

/** Removes the Cowork mode instruction that the page puts before prompts. */
export function stripCoworkPrefix(text: string): string {
  if (!text.startsWith(COWORK_PREFIX_START)) return text;
  const end = text.indexOf("]\n\n");
  return end < 0 ? text : text.slice(end + 3);
}

export function shellStatus(result: { exitCode?: number; cancelled?: boolean }): ShellStatus {
  if (result.cancelled === true) return "cancelled";
  return result.exitCode === 0 ? "done" : "failed";
}
