export { Composer, type ComposerProps, type Popover } from "./Composer";
export {
  buildAttachment,
  composeMessage,
  normalizeImage,
  formatFileSize,
  attachmentExtension,
  restoredAttachments,
  workspaceAttachment,
  dataUrlToFile,
  type Attachment,
  type ExternalDraft,
  type ImageTools,
} from "./attachments";
export { buildSlashEntries, rankSlashEntries, slashQuery, slashRows, type SlashEntry, type AgentCommand } from "./slash";
export { formatContextWindow, contextPercent, contextSplit } from "./context_usage";
