// An assistant text drawn as Markdown, with safe file links: pages and local
// addresses open in the in-app browser, files and downloads only after asking,
// plain web addresses with the system's browser.
import { Fragment, type ComponentChildren } from "preact";
import { memo } from "preact/compat";
import { useCallback, useMemo, useRef } from "preact/hooks";
import { openExternal } from "../shell/bridge";
import { reparseMarkdown, type MarkdownParse } from "./blocks";
import { CodeBlock } from "./CodeBlock";
import { classifyLinkText, detectFileLinks, mayHoldFileLink, type LinkTarget } from "./links";
import { LinkWarningHost, useAskToOpen } from "./LinkWarningHost";
import type { InlineNode, MarkdownBlock, SpanContent } from "./types";

export type MarkdownViewProps = {
  text: string;
  /** The project folder, against which relative paths open. */
  cwd?: string | null;
  /** The in-app browser (the shell's navigate action); without it nothing opens in the app. */
  onOpenBrowser?: (addressOrPath: string) => void;
  /** Further classes of the view's element. */
  className?: string;
};

type Open = (target: LinkTarget) => void;

/** Whether a target is drawn as a file link rather than as code or a web link. */
export function isFileLinkTarget(target: LinkTarget, browser: boolean): boolean {
  if (target.type !== "url") return true;
  return target.risk !== null || (target.local && browser);
}

export type FileLinkButtonProps = { target: LinkTarget; title?: string; onOpen: Open; children: ComponentChildren };

/** Enter opens at once and Space when it is let go, as on a button; Space never scrolls the list. */
function keyOpens(event: KeyboardEvent): boolean {
  if (event.key === " " || event.key === "Spacebar") event.preventDefault();
  return event.type === "keydown" ? event.key === "Enter" : event.key === " " || event.key === "Spacebar";
}

// A focusable span in the role of a button rather than a button: the window builds a button as a
// flexible box around an inner block, which took about a seventh of the time to style and lay out
// a streamed answer full of paths. It is drawn as the button was (an inline block).
export function FileLinkButton({ target, title, onOpen, children }: FileLinkButtonProps) {
  const where = target.type === "url" ? target.url : target.path;
  const executable = target.risk === "executable";
  const onKey = (event: KeyboardEvent) => {
    if (keyOpens(event)) onOpen(target);
  };
  return (
    <span
      role="button"
      tabIndex={0}
      class={executable ? "md-file-link md-file-link-exec" : "md-file-link"}
      data-kind={target.type === "url" ? "url" : "file"}
      title={title ?? where}
      onClick={() => onOpen(target)}
      onKeyDown={onKey}
      onKeyUp={onKey}
    >
      {children}
    </span>
  );
}

/** What the spans of a block draw with: how a link opens, and whether the app has a browser. */
type Spans = { open: Open; browser: boolean };

/** A text as it is, or with its file links as buttons (not inside a link's label). */
function textView(text: string, index: number, spans: Spans, plain: boolean) {
  if (plain || !mayHoldFileLink(text)) return text;
  return detectFileLinks(text).map((piece, at) =>
    typeof piece === "string" ? (
      piece
    ) : (
      <FileLinkButton key={`${index}:${at}`} target={piece.target} onOpen={spans.open}>
        {piece.text}
      </FileLinkButton>
    ),
  );
}

// Spans are drawn by calls, not as components of their own: a streamed answer has a few dozen spans
// per kilobyte, and a component for each is work the page pays again for every kilobyte it draws.
function inlineView(nodes: SpanContent, spans: Spans, plain: boolean): ComponentChildren {
  if (typeof nodes === "string") return textView(nodes, 0, spans, plain);
  return nodes.map((node, index) => {
    if (typeof node === "string") return textView(node, index, spans, plain);
    switch (node.type) {
      case "code": {
        const target = plain ? undefined : classifyLinkText(node.text);
        if (target !== undefined && isFileLinkTarget(target, spans.browser)) {
          return (
            <FileLinkButton key={index} target={target} onOpen={spans.open}>
              {node.text}
            </FileLinkButton>
          );
        }
        return (
          <code key={index} class="code">
            {node.text}
          </code>
        );
      }
      case "strong":
        return <strong key={index}>{inlineView(node.children, spans, plain)}</strong>;
      case "em":
        return <em key={index}>{inlineView(node.children, spans, plain)}</em>;
      case "link":
        // Inside a label nothing is live: one click opens exactly the label's own target.
        if (plain) return <Fragment key={index}>{inlineView(node.children, spans, true)}</Fragment>;
        return <Fragment key={index}>{linkView(node, spans)}</Fragment>;
    }
  });
}

function linkView(node: Extract<InlineNode, { type: "link" }>, spans: Spans) {
  const label = inlineView(node.children, spans, true);
  const target = classifyLinkText(node.url);
  if (target === undefined) return label;
  if (isFileLinkTarget(target, spans.browser)) {
    return (
      <FileLinkButton target={target} onOpen={spans.open}>
        {label}
      </FileLinkButton>
    );
  }
  const url = target.type === "url" ? target.url : "";
  return (
    <a
      href={url}
      title={url}
      rel="noreferrer"
      onClick={(event) => {
        event.preventDefault();
        openExternal(url).catch(() => undefined);
      }}
    >
      {label}
    </a>
  );
}

type BlockProps = { block: MarkdownBlock; open: Open; browser: boolean };

function BlockViewInner({ block, open, browser }: BlockProps) {
  const spans: Spans = { open, browser };
  const inline = (nodes: SpanContent) => inlineView(nodes, spans, false);
  switch (block.type) {
    case "heading": {
      // One level lower than written: the conversation has its own title.
      const Tag = `h${Math.min(block.level + 1, 6)}` as "h2";
      return <Tag>{inline(block.children)}</Tag>;
    }
    case "paragraph":
      return <p>{inline(block.children)}</p>;
    case "code":
      return <CodeBlock lang={block.lang} text={block.text} />;
    case "list": {
      const items = block.items.map((item, index) => <li key={index}>{inline(item)}</li>);
      return block.ordered ? <ol>{items}</ol> : <ul>{items}</ul>;
    }
    case "quote":
      return <blockquote>{inline(block.children)}</blockquote>;
    case "table":
      return (
        <div class="md-table-wrap">
          <table>
            <thead>
              <tr>
                {block.head.map((cell, index) => (
                  <th key={index}>{inline(cell)}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, index) => (
                    <td key={index}>{inline(cell)}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case "rule":
      return <hr />;
  }
}

// A block is drawn again only when it is another block: a streamed answer keeps its finished ones.
const BlockView = memo(BlockViewInner);

function MarkdownBody({ text, cwd = null, onOpenBrowser, className }: MarkdownViewProps) {
  // The last parse, so that a text that continues it reads again only its unfinished blocks.
  const parse = useRef<MarkdownParse | null>(null);
  const blocks = useMemo(() => (parse.current = reparseMarkdown(parse.current, text)).blocks, [text]);
  const ask = useAskToOpen();
  const browser = onOpenBrowser !== undefined;

  const open = useCallback(
    (target: LinkTarget) => {
      if (onOpenBrowser !== undefined) {
        if (target.type === "page") return onOpenBrowser(target.path);
        if (target.type === "url" && target.local && target.risk === null) return onOpenBrowser(target.url);
      }
      ask?.(target, cwd);
    },
    [onOpenBrowser, ask, cwd],
  );

  return (
    <div class={className === undefined ? "md" : `md ${className}`}>
      {blocks.map((block, index) => (
        <BlockView key={index} block={block} open={open} browser={browser} />
      ))}
    </div>
  );
}

function MarkdownViewInner(props: MarkdownViewProps) {
  // Without a host above it (a view of its own), the view holds its warning itself.
  if (useAskToOpen() === null) {
    return (
      <LinkWarningHost>
        <MarkdownBody {...props} />
      </LinkWarningHost>
    );
  }
  return <MarkdownBody {...props} />;
}

/** Drawn again only when the text, the folder or the browser action changes. */
export const MarkdownView = memo(MarkdownViewInner);
