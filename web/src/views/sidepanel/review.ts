// The review's files, their tree and the choices of the review tab, all computed from the items.
import type { ChatItem, ToolBlock } from "../../chat/types";
import { collectChanges, lastTurnChanges, type ChangeSummary } from "../messages";
import { parseUnifiedDiff, type DiffRow } from "./diff";

export type ReviewFile = {
  path: string;
  toolId: string;
  status: "A" | "M";
  added: number;
  removed: number;
  diffText: string;
  rows: DiffRow[];
};

export type ReviewScope = "all" | "turn";

export type FileTreeNode = {
  name: string;
  fullPath: string;
  children: Map<string, FileTreeNode>;
  file?: ReviewFile;
};

export function toolBlocks(items: readonly ChatItem[]): ToolBlock[] {
  const blocks: ToolBlock[] = [];
  for (const item of items) {
    if (item.kind !== "assistant") continue;
    for (const block of item.blocks) if (block.kind === "tool") blocks.push(block);
  }
  return blocks;
}

const text = (value: unknown) => (typeof value === "string" ? value : undefined);

function fallbackText(block: ToolBlock): string {
  return text(block.args.content) ?? text(block.args.newText) ?? block.output ?? "";
}

/** The changed files with the rows of the call that changed each last. */
export function reviewFiles(items: readonly ChatItem[], changes: ChangeSummary): ReviewFile[] {
  const byId = new Map<string, ToolBlock>();
  for (const block of toolBlocks(items)) if (block.id !== "") byId.set(block.id, block);
  return changes.files.map((change) => {
    const block = byId.get(change.toolId);
    const diffText = block?.diff ?? "";
    const isWrite = block?.name === "write";
    return {
      path: change.path,
      toolId: change.toolId,
      status: isWrite ? "A" : "M",
      added: change.added,
      removed: change.removed,
      diffText,
      rows: block === undefined ? [] : parseUnifiedDiff(diffText, fallbackText(block), isWrite),
    };
  });
}

/**
 * The changes of the scope: "Last turn" is the turn that ends at the last assistant item, and falls
 * back to every change when that turn changed nothing or there is no assistant item.
 */
export function scopedChanges(scope: ReviewScope, items: readonly ChatItem[]): ChangeSummary {
  const all = collectChanges(items);
  if (scope === "all") return all;
  let last = items.length - 1;
  while (last >= 0 && items[last]?.kind !== "assistant") last -= 1;
  if (last < 0) return all;
  const turn = lastTurnChanges(items, last);
  return turn.files.length > 0 ? turn : all;
}

export function filterByPath<T extends { path: string }>(files: readonly T[], filter: string): T[] {
  const needle = filter.trim().toLowerCase();
  return needle === "" ? [...files] : files.filter((file) => file.path.toLowerCase().includes(needle));
}

export function buildFileTree(files: readonly ReviewFile[]): FileTreeNode {
  const root: FileTreeNode = { name: "", fullPath: "", children: new Map() };
  for (const file of files) {
    const segments = file.path.split(/[\\/]+/).filter((s) => s !== "");
    if (segments.length === 0) continue;
    let node = root;
    segments.forEach((name, i) => {
      let child = node.children.get(name);
      if (child === undefined) {
        child = { name, fullPath: segments.slice(0, i + 1).join("/"), children: new Map() };
        node.children.set(name, child);
      }
      node = child;
    });
    node.file = file;
  }
  return root;
}

export const isFolderNode = (node: FileTreeNode) => node.children.size > 0 && node.file === undefined;

/** A folder's children as drawn: sub-folders first, then files, each in the locale's order. */
export function sortedChildren(node: FileTreeNode, compare: (a: string, b: string) => number): FileTreeNode[] {
  const children = [...node.children.values()];
  const byName = (a: FileTreeNode, b: FileTreeNode) => compare(a.name, b.name);
  return [...children.filter(isFolderNode).sort(byName), ...children.filter((c) => !isFolderNode(c)).sort(byName)];
}

/**
 * Where a file lives, for the jump list: the project, then the path's folder. An absolute path's
 * folder is shown as it is, since it says more than the project's name would.
 */
export function fileDirLabel(path: string, projectName: string): string {
  if (path.indexOf("/", 1) === -1) return projectName;
  const folder = path.slice(0, path.lastIndexOf("/"));
  return path.startsWith("/") ? folder : `${projectName}/${folder}`;
}

/** A blank shown as a middle dot, so whitespace-only changes can be seen. */
export const showBlanks = (line: string) => line.replace(/[ \t]/g, "·");
