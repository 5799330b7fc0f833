// The blocks and spans of the program's own small Markdown dialect.

// A text is a plain string: most nodes are texts, and a string is drawn as it stands.
export type InlineNode =
  | string
  | { type: "code"; text: string }
  | { type: "strong"; children: InlineNode[] }
  | { type: "em"; children: InlineNode[] }
  | { type: "link"; url: string; children: InlineNode[] };

export type TableCell = InlineNode[];

export type MarkdownBlock =
  | { type: "heading"; level: 1 | 2 | 3 | 4 | 5 | 6; children: InlineNode[] }
  | { type: "paragraph"; children: InlineNode[] }
  | { type: "code"; lang: string; text: string }
  | { type: "list"; ordered: boolean; items: InlineNode[][] }
  | { type: "quote"; children: InlineNode[] }
  | { type: "table"; head: TableCell[]; rows: TableCell[][] }
  | { type: "rule" };
