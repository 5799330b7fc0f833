// The blocks and spans of the program's own small Markdown dialect.

// A text is a plain string: most nodes are texts, and a string is drawn as it stands.
export type InlineNode =
  | string
  | { type: "code"; text: string }
  | { type: "strong"; children: SpanContent }
  | { type: "em"; children: SpanContent }
  | { type: "link"; url: string; children: SpanContent };

/** What a span, a line or a cell holds: its nodes, or the one text that most hold, without an array. */
export type SpanContent = InlineNode[] | string;

export type TableCell = SpanContent;

export type MarkdownBlock =
  | { type: "heading"; level: 1 | 2 | 3 | 4 | 5 | 6; children: SpanContent }
  | { type: "paragraph"; children: SpanContent }
  | { type: "code"; lang: string; text: string }
  | { type: "list"; ordered: boolean; items: SpanContent[] }
  | { type: "quote"; children: SpanContent }
  | { type: "table"; head: TableCell[]; rows: TableCell[][] }
  | { type: "rule" };
