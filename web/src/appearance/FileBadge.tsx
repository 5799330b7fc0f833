export type FileBadgeKind = "md" | "code" | "generic";

const CODE = new Set(["TS", "TSX", "JS", "JSX"]);

/** The badge text and colour kind for a file extension (with or without its dot). */
export function fileBadge(extension: string | null | undefined): { label: string; kind: FileBadgeKind } {
  const ext = (extension ?? "").replace(/^\.+/, "").toUpperCase();
  if (!ext) return { label: "DOC", kind: "generic" };
  const kind: FileBadgeKind = ext === "MD" || ext === "TXT" ? "md" : CODE.has(ext) ? "code" : "generic";
  return { label: ext === "MD" ? "M↓" : ext.slice(0, 3), kind };
}

/** A bold text badge for a file: 36 px by default, smaller in tighter places. */
export function FileBadge(props: { extension?: string | null; size?: 36 | 28 | 20 | 17; class?: string }) {
  const { label, kind } = fileBadge(props.extension);
  const size = props.size ?? 36;
  const classes = ["file-badge", `file-badge-${kind}`, props.class].filter(Boolean).join(" ");
  return (
    <span
      class={classes}
      aria-hidden="true"
      style={{ width: `${size}px`, height: `${size}px`, fontSize: `${Math.round(size * 0.3)}px`, borderRadius: `${Math.round(size / 4)}px` }}
    >
      {label}
    </span>
  );
}
