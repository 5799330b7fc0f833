export { MessageList, planAssistantItems, type MessageListProps } from "./MessageList";
export { WelcomeView, type WelcomeViewProps } from "./WelcomeView";
export { AssistantMessage, messageText, type AssistantMessageProps } from "./AssistantMessage";
export { ActivityGroup, type ActivityGroupProps } from "./ActivityGroup";
export { DialogCard, type DialogCardProps } from "./DialogCard";
export { TerminalBlock, type TerminalBlockProps } from "./TerminalBlock";
export { CompactionDivider } from "./CompactionDivider";
export { ChangeSummaryCard, DiffStats, type ChangeSummaryCardProps } from "./ChangeSummaryCard";
export { TodoPanel, TodoList } from "./TodoPanel";
export { UserImages, imageSource, type UserImagesProps } from "./UserImages";
export { ToolOutput } from "./ToolOutput";
export { ConversationContext, type ConversationContextValue } from "./context";
export { changedLineCounts, collectChanges, lastTurnChanges, lineCount, type ChangeSummary, type FileChange } from "./changes";
export {
  summarizeToolCall,
  toolActionKey,
  toolPill,
  exitCodeFromOutput,
  shellLabel,
  shellPromptSymbol,
  isHtmlPath,
  cutText,
} from "./summarize";
export {
  bindDialogsToTools,
  dialogEscapeApplies,
  questionAnswer,
  splitDialogTitle,
  permissionHeadingKey,
  type DialogAnswer,
  type BoundDialogs,
} from "./dialogs";
export { activityCells, activityMonths, HEATMAP_DAYS } from "./heatmap";
