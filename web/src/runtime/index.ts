export type * from "./types";
export {
  activeRuntime,
  clearDialogTimers,
  notifyRuntimeChanged,
  refreshContextStats,
  runtimeSignature,
  setActiveRuntime,
  type RuntimeStore,
} from "./registry";
export {
  createRuntime,
  createRuntimeStore,
  disposeAllRuntimes,
  disposeRuntime,
  loadHistory,
  loadRuntimeState,
  startEnded,
  startRuntime,
} from "./store";
export { addNotice, answerDialog, dispatchToRuntime, type DialogAnswer } from "./dispatch";
export { COWORK_PREFIX, parseShellCommand, runUserShell, sendPrompt, withCoworkPrefix } from "./send";
export { cancelQueued, editQueued, steerQueued, takeQueuedEntry, type TakenEntry } from "./queue";
export { branchFromMessage, branchPoint, branchSession } from "./branch";
export {
  PLAN_STATUS_KEY,
  changeLanguage,
  changePermissionMode,
  chooseModel,
  chooseThinkingLevel,
  compactContext,
  conversationActions,
  isPlanMode,
  restartIdleRuntimes,
  signOutEverywhere,
  togglePlan,
  type ConversationActions,
} from "./actions";
export { useRuntimeStore } from "./useRuntimeStore";
