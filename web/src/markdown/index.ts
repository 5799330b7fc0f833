export type { InlineNode, MarkdownBlock, SpanContent, TableCell } from "./types";
export { parseMarkdown, splitTableRow } from "./blocks";
export { parseInline } from "./inline";
export {
  LINK_LIMIT,
  classifyLinkText,
  classifyPathText,
  classifyUrl,
  detectFileLinks,
  isHttpUrl,
  isLoopbackUrl,
  linkExtension,
  mayHoldFileLink,
  type LinkPiece,
  type LinkRisk,
  type LinkTarget,
} from "./links";
export { MarkdownView, FileLinkButton, isFileLinkTarget, type MarkdownViewProps, type FileLinkButtonProps } from "./MarkdownView";
export { CodeBlock, COPIED_MS, type CodeBlockProps } from "./CodeBlock";
export { LinkWarningModal, type LinkWarningModalProps } from "./LinkWarningModal";
export { LinkWarningHost, LinkWarningContext, useAskToOpen, type AskToOpen } from "./LinkWarningHost";
export { reparseMarkdown, type MarkdownParse } from "./blocks";
