export { Inspector, type InspectorProps, type InspectorTab } from "./Inspector";
export { BrowserPanel, type BrowserPanelProps } from "./BrowserPanel";
export { COMMIT_PROMPT } from "./ReviewTab";
export {
  FRAME_ALLOW,
  FRAME_SANDBOX,
  MAX_ADDRESS_LENGTH,
  classifyAddress,
  isAppAddress,
  refusalKey,
  safeFrameUrl,
  type AddressKind,
  type RefusalReason,
} from "./address";
export {
  HISTORY_LIMIT,
  canGoBack,
  canGoForward,
  currentEntry,
  emptyBrowserHistory,
  pushBrowserEntry,
  refreshBrowserEntry,
  stepBrowserHistory,
  stepTarget,
  type BrowserEntry,
  type BrowserHistory,
} from "./history";
export { parseUnifiedDiff, splitDiffRows, type DiffRow, type SplitRow } from "./diff";
export { buildFileTree, fileDirLabel, reviewFiles, scopedChanges, type FileTreeNode, type ReviewFile } from "./review";
