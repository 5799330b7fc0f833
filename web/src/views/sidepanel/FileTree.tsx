// The changed files as folders and files; folders start open.
import { useMemo, useState } from "preact/hooks";
import { FileBadge } from "../../appearance/FileBadge";
import { FolderIcon, FolderOpenIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n";
import { fileExtension } from "../../shared/paths";
import { buildFileTree, isFolderNode, sortedChildren, type FileTreeNode, type ReviewFile } from "./review";

export function FileTree(props: { files: readonly ReviewFile[]; selectedToolId: string | null; onSelect: (file: ReviewFile) => void }) {
  const { language } = useI18n();
  const root = useMemo(() => buildFileTree(props.files), [props.files]);
  const compare = useMemo(() => new Intl.Collator(language).compare, [language]);
  const [closed, setClosed] = useState<ReadonlySet<string>>(new Set());
  const toggle = (path: string) =>
    setClosed((before) => {
      const next = new Set(before);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  const rows = (node: FileTreeNode, level: number): preact.JSX.Element[] =>
    sortedChildren(node, compare).flatMap((child) => {
      if (isFolderNode(child)) {
        const open = !closed.has(child.fullPath);
        return [
          <button
            type="button"
            class="review-tree-dir"
            key={`d:${child.fullPath}`}
            style={{ paddingLeft: `${8 + 12 * level}px` }}
            aria-expanded={open}
            onClick={() => toggle(child.fullPath)}
          >
            <span class="review-tree-dir-icon">{open ? <FolderOpenIcon size={14} /> : <FolderIcon size={14} />}</span>
            <span class="review-tree-name">{child.name}</span>
          </button>,
          ...(open ? rows(child, level + 1) : []),
        ];
      }
      const file = child.file;
      // A node can be a file and a folder at once ("a" and "a/b" both changed): draw both.
      const fileRow =
        file === undefined ? [] : [
          <button
            type="button"
            class={file.toolId === props.selectedToolId ? "review-tree-file active" : "review-tree-file"}
            key={`f:${child.fullPath}`}
            style={{ paddingLeft: `${10 + 12 * level}px` }}
            title={file.path}
            onClick={() => props.onSelect(file)}
          >
            <FileBadge extension={fileExtension(file.path)} size={17} />
            <span class="review-tree-name">{child.name}</span>
            <span class={file.status === "A" ? "review-tree-status added" : "review-tree-status modified"}>{file.status}</span>
          </button>,
        ];
      return [...fileRow, ...rows(child, level + 1)];
    });

  return <div class="review-tree-scroll">{rows(root, 0)}</div>;
}
