// The review tab's own choices: they live while the panel is open and start over when it opens again.
import type { DiffLayout } from "./DiffView";
import type { ReviewFile, ReviewScope } from "./review";

export type ReviewPopover = "view" | "jump" | null;

export type ReviewState = {
  scope: ReviewScope;
  layout: DiffLayout;
  whitespace: boolean;
  wrap: boolean;
  treeShown: boolean;
  treeFilter: string;
  jumpFilter: string;
  /** Paths of the collapsed cards. */
  collapsed: ReadonlySet<string>;
  popover: ReviewPopover;
};

export const initialReviewState: ReviewState = Object.freeze({
  scope: "all",
  layout: "stacked",
  whitespace: false,
  wrap: false,
  treeShown: true,
  treeFilter: "",
  jumpFilter: "",
  collapsed: new Set<string>(),
  popover: null,
});

export const allCollapsed = (state: ReviewState, files: readonly ReviewFile[]) =>
  files.every((file) => state.collapsed.has(file.path));

/** "Expand all" when every card is collapsed; otherwise every card collapses. */
export function toggleAllCards(state: ReviewState, files: readonly ReviewFile[]): ReviewState {
  return { ...state, collapsed: allCollapsed(state, files) ? new Set() : new Set(files.map((file) => file.path)) };
}

export function toggleCard(state: ReviewState, path: string): ReviewState {
  const collapsed = new Set(state.collapsed);
  if (!collapsed.delete(path)) collapsed.add(path);
  return { ...state, collapsed };
}

/** Opening one popover closes the other; the jump list always opens with an empty filter. */
export function togglePopover(state: ReviewState, popover: "view" | "jump"): ReviewState {
  if (state.popover === popover) return { ...state, popover: null };
  return { ...state, popover, jumpFilter: popover === "jump" ? "" : state.jumpFilter };
}

/** Choosing a file shows its card and closes whatever popover is open. */
export function revealFile(state: ReviewState, path: string): ReviewState {
  const collapsed = new Set(state.collapsed);
  collapsed.delete(path);
  return { ...state, collapsed, popover: null };
}
