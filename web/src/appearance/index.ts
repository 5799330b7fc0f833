export * from "./storage";
export * from "./prefs";
export * from "./lists";
export * from "./root";
export * from "./icons";
export { FileBadge, fileBadge } from "./FileBadge";
export type { FileBadgeKind } from "./FileBadge";
