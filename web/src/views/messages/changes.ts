// What the agent's edits and writes changed, per file.
import type { ChatItem } from "../../chat/types";
import { summarizeToolCall } from "./summarize";

export type FileChange = { path: string; added: number; removed: number; toolId: string };
export type ChangeSummary = { files: FileChange[]; added: number; removed: number };

/** Lines of a text: 0 when empty, else the count after one final line feed is dropped. */
export function lineCount(text: string): number {
  if (text === "") return 0;
  const body = text.endsWith("\n") ? text.slice(0, -1) : text;
  return body.split("\n").length;
}

const textLines = (value: unknown) => (typeof value === "string" ? lineCount(value) : 0);

export function changedLineCounts(
  name: string,
  args: Record<string, unknown>,
  diff: string | undefined,
): { added: number; removed: number } | null {
  if (typeof diff === "string") {
    let added = 0;
    let removed = 0;
    for (const line of diff.split("\n")) {
      if (line.startsWith("+") && !line.startsWith("+++")) added += 1;
      else if (line.startsWith("-") && !line.startsWith("---")) removed += 1;
    }
    if (added > 0 || removed > 0) return { added, removed };
  }
  if (name === "write" && typeof args.content === "string") return { added: lineCount(args.content), removed: 0 };
  if (name === "edit") {
    if (Array.isArray(args.edits)) {
      let added = 0;
      let removed = 0;
      for (const entry of args.edits as unknown[]) {
        if (typeof entry !== "object" || entry === null) continue;
        const pair = entry as Record<string, unknown>;
        added += textLines(pair.newText);
        removed += textLines(pair.oldText);
      }
      return { added, removed };
    }
    if (typeof args.oldText === "string" || typeof args.newText === "string") {
      return { added: textLines(args.newText), removed: textLines(args.oldText) };
    }
  }
  return null;
}

export function collectChanges(items: readonly ChatItem[]): ChangeSummary {
  const byPath = new Map<string, FileChange>();
  for (const item of items) {
    if (item.kind !== "assistant") continue;
    for (const block of item.blocks) {
      if (block.kind !== "tool" || (block.name !== "edit" && block.name !== "write") || block.status !== "done") continue;
      const path = summarizeToolCall(block.name, block.args);
      if (path === "") continue;
      const counts = changedLineCounts(block.name, block.args, block.diff) ?? { added: 0, removed: 0 };
      const before = byPath.get(path) ?? { path, added: 0, removed: 0, toolId: "" };
      byPath.set(path, {
        path,
        added: before.added + counts.added,
        removed: before.removed + counts.removed,
        toolId: block.id !== "" ? block.id : before.toolId,
      });
    }
  }
  const files = [...byPath.values()];
  return {
    files,
    added: files.reduce((sum, f) => sum + f.added, 0),
    removed: files.reduce((sum, f) => sum + f.removed, 0),
  };
}

/** The changes of the turn that ends at `index`: the items after the last user item at or before it. */
export function lastTurnChanges(items: readonly ChatItem[], index: number): ChangeSummary {
  let start = 0;
  for (let i = Math.min(index, items.length - 1); i >= 0; i -= 1) {
    if (items[i]?.kind === "user") {
      start = i + 1;
      break;
    }
  }
  return collectChanges(items.slice(start, index + 1));
}
