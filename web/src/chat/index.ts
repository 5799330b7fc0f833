export * from "./types";
export { emptyChatState, reduceChat, resetChatState } from "./state";
export { applyRecord } from "./records";
export { applyStreamEvent, blockFromContent } from "./blocks";
export { historyToItems } from "./history";
export { groupAssistantTurns, isFinalAnswer, splitTurnSegments, type TurnSegment } from "./display";
export { parseCapabilities, parsePermissionMeta, parseQuestionMeta, parseTodos, todoProgress } from "./parsers";
export { matchesPermission, matchesQuestion } from "./dialogs";
export { capOutput, contentImages, contentText, shellStatus, stripCoworkPrefix } from "./content";
