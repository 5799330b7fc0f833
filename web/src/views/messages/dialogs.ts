// Where the agent's dialogs are drawn, and how they are answered.
import type { ChatItem, DialogRequest } from "../../chat/types";

export type DialogAnswer = { value: string } | { confirmed: boolean } | { cancelled: true };

export type BoundDialogs = { byTool: Map<string, DialogRequest[]>; loose: DialogRequest[] };

/** Dialogs that belong to a tool step of the conversation go under it; the others stand alone. */
export function bindDialogsToTools(items: readonly ChatItem[], dialogs: readonly DialogRequest[]): BoundDialogs {
  const toolIds = new Set<string>();
  for (const item of items) {
    if (item.kind !== "assistant") continue;
    for (const block of item.blocks) if (block.kind === "tool") toolIds.add(block.id);
  }
  const byTool = new Map<string, DialogRequest[]>();
  const loose: DialogRequest[] = [];
  for (const dialog of dialogs) {
    const meta = dialog.permission ?? dialog.question;
    let target: string | undefined;
    if (meta !== undefined) {
      if (toolIds.has(meta.toolCallId)) target = meta.toolCallId;
      else if (meta.parentToolCallId !== undefined && toolIds.has(meta.parentToolCallId)) target = meta.parentToolCallId;
    }
    if (target === undefined) loose.push(dialog);
    else byTool.set(target, [...(byTool.get(target) ?? []), dialog]);
  }
  return { byTool, loose };
}

/** Whether an overlay of the page (modal, popover, menu, list box) would take the Escape key. */
export function overlayOpen(doc: Document): boolean {
  return doc.querySelector('.overlay, [aria-modal="true"], [role="dialog"], [role="menu"], [role="listbox"]') !== null;
}

/** Whether Escape cancels this card: never under an overlay; inside the card always; on the body only the first. */
export function dialogEscapeApplies(card: Element | null, first: boolean, doc: Document = document): boolean {
  if (overlayOpen(doc)) return false;
  const active = doc.activeElement;
  if (card !== null && active !== null && card.contains(active)) return true;
  return first && (active === null || active === doc.body);
}

/** The answer text of a question: the chosen labels and, when given, the typed answer. */
export function questionAnswer(selected: readonly string[], custom: string): string {
  const trimmed = custom.trim();
  return JSON.stringify(trimmed === "" ? { selected } : { selected, custom: trimmed });
}

/** A dialog title's first line is its heading; the rest, trimmed, is detail. */
export function splitDialogTitle(title: string): { heading: string; detail: string } {
  const cut = title.indexOf("\n");
  if (cut < 0) return { heading: title, detail: "" };
  return { heading: title.slice(0, cut), detail: title.slice(cut + 1).trim() };
}

const WHY_KEYS = new Set(["edit", "command", "dangerous", "protected", "outside", "tool"]);

/** The dictionary key of a permission card's heading; an unknown reason counts as a tool call. */
export function permissionHeadingKey(why: string): string {
  return `permission.why.${WHY_KEYS.has(why) ? why : "tool"}`;
}

export const isWarningReason = (why: string) => why === "dangerous" || why === "protected";
