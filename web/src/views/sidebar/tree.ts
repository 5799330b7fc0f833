// Saved sessions drawn as a forest of branches: a session whose parent is
// listed hangs below it, every other one is a root.
import type { SessionSummary } from "../../shell/bridge";
import { baseName } from "../../shared/paths";

export type SessionTreeNode = { session: SessionSummary; children: SessionTreeNode[]; latest: number };

export type SessionRow = {
  session: SessionSummary;
  depth: number;
  hasChildren: boolean;
  descendants: number;
  collapsed: boolean;
};

const byNewest = (a: { time: number; path: string }, b: { time: number; path: string }) =>
  b.time - a.time || a.path.localeCompare(b.path);

export function buildSessionTree(sessions: readonly SessionSummary[]): SessionTreeNode[] {
  const nodes = new Map<string, SessionTreeNode>();
  for (const session of sessions) nodes.set(baseName(session.path), { session, children: [], latest: session.modified_ms });
  const parentKey = (node: SessionTreeNode) =>
    node.session.parent_path ? baseName(node.session.parent_path) : undefined;
  const parentOf = new Map<SessionTreeNode, SessionTreeNode>();
  const roots: SessionTreeNode[] = [];
  // A later session with the same file name replaced the earlier one, so walk the kept nodes.
  for (const node of nodes.values()) {
    const key = parentKey(node);
    const parent = key === undefined ? undefined : nodes.get(key);
    if (parent === undefined || parent === node || reaches(parent, node, nodes, parentKey)) {
      roots.push(node);
    } else {
      parent.children.push(node);
      parentOf.set(node, parent);
    }
  }
  const order = (list: SessionTreeNode[], time: (n: SessionTreeNode) => number) =>
    list.sort((a, b) => byNewest({ time: time(a), path: a.session.path }, { time: time(b), path: b.session.path }));
  const settle = (node: SessionTreeNode): number => {
    order(node.children, (n) => n.session.modified_ms);
    node.latest = Math.max(node.session.modified_ms, ...node.children.map(settle));
    return node.latest;
  };
  roots.forEach(settle);
  return order(roots, (n) => n.latest);
}

/** Whether walking up from `start` by parent links arrives at `target`. */
function reaches(
  start: SessionTreeNode,
  target: SessionTreeNode,
  nodes: Map<string, SessionTreeNode>,
  parentKey: (node: SessionTreeNode) => string | undefined,
): boolean {
  const seen = new Set<SessionTreeNode>();
  let at: SessionTreeNode | undefined = start;
  while (at !== undefined && !seen.has(at)) {
    if (at === target) return true;
    seen.add(at);
    const key = parentKey(at);
    at = key === undefined ? undefined : nodes.get(key);
  }
  return false;
}

const countBelow = (node: SessionTreeNode): number =>
  node.children.reduce((sum, child) => sum + 1 + countBelow(child), 0);

export function flattenSessionTree(roots: readonly SessionTreeNode[], collapsed: ReadonlySet<string>): SessionRow[] {
  const rows: SessionRow[] = [];
  const visit = (node: SessionTreeNode, depth: number) => {
    const hasChildren = node.children.length > 0;
    const isCollapsed = hasChildren && collapsed.has(node.session.path);
    rows.push({ session: node.session, depth, hasChildren, descendants: countBelow(node), collapsed: isCollapsed });
    if (!isCollapsed) for (const child of node.children) visit(child, depth + 1);
  };
  for (const root of roots) visit(root, 0);
  return rows;
}

/** The paths above the active session, nearest first. */
export function sessionAncestors(sessions: readonly SessionSummary[], activePath: string | null | undefined): string[] {
  if (!activePath) return [];
  const byName = new Map<string, SessionSummary>();
  for (const session of sessions) byName.set(baseName(session.path), session);
  const ancestors: string[] = [];
  const seen = new Set<string>();
  let at = byName.get(baseName(activePath));
  while (at?.parent_path) {
    const parent = byName.get(baseName(at.parent_path));
    if (parent === undefined || seen.has(parent.path)) break;
    seen.add(parent.path);
    ancestors.push(parent.path);
    at = parent;
  }
  return ancestors;
}

export type SidebarLists = { folderRows: SessionRow[]; recentRows: SessionRow[]; archivedRows: SessionRow[]; archivedCount: number };

const FOLDER_ROOTS = 4;

export function sidebarLists(
  sessions: readonly SessionSummary[],
  archived: ReadonlySet<string>,
  collapsed: ReadonlySet<string>,
): SidebarLists {
  const live = buildSessionTree(sessions.filter((s) => !archived.has(s.path)));
  const stored = sessions.filter((s) => archived.has(s.path));
  const flat = flattenSessionTree(buildSessionTree(stored), new Set());
  return {
    folderRows: flattenSessionTree(live.slice(0, FOLDER_ROOTS), collapsed),
    recentRows: flattenSessionTree(live.slice(FOLDER_ROOTS), collapsed),
    archivedRows: flat.map((row) => ({ ...row, depth: 0, hasChildren: false, collapsed: false })),
    archivedCount: stored.length,
  };
}
