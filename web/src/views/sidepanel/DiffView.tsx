// One file's rows, stacked in a table or side by side.
import { splitDiffRows, type DiffRow } from "./diff";
import { showBlanks } from "./review";

export type DiffLayout = "stacked" | "split";

const ROW_CLASS: Record<DiffRow["type"], string> = {
  add: "diff-row diff-row-add",
  del: "diff-row diff-row-del",
  hunk: "diff-row diff-row-hunk",
  ctx: "diff-row",
};
const CELL_CLASS: Record<DiffRow["type"], string> = {
  add: "diff-split-cell diff-add",
  del: "diff-split-cell diff-del",
  hunk: "diff-split-cell diff-hunk",
  ctx: "diff-split-cell",
};

const lineClass = (row: DiffRow) => (row.type === "hunk" ? "diff-line diff-hunk" : "diff-line");

function cellText(text: string, whitespace: boolean): string {
  if (text === "") return " ";
  return whitespace ? showBlanks(text) : text;
}

export function DiffView(props: { rows: readonly DiffRow[]; layout: DiffLayout; whitespace: boolean; wrap: boolean }) {
  const { rows, whitespace, wrap } = props;
  if (props.layout === "split") {
    const side = (row: DiffRow | null, number: number | null | undefined, key: string) =>
      row === null ? (
        <div class="diff-split-cell" key={key} data-empty="true" />
      ) : (
        <div class={CELL_CLASS[row.type]} key={key}>
          <span class="diff-ln">{number ?? ""}</span>
          <span class={lineClass(row)}>{cellText(row.text, whitespace)}</span>
        </div>
      );
    return (
      <div class={wrap ? "diff-code wrap" : "diff-code"} data-layout="split">
        {splitDiffRows(rows).map((pair, i) => (
          <div class="diff-split-row" key={i}>
            {side(pair.left, pair.left?.oldLine, "l")}
            {side(pair.right, pair.right?.newLine, "r")}
          </div>
        ))}
      </div>
    );
  }
  return (
    <table class={wrap ? "diff-code review-code-table wrap" : "diff-code review-code-table"} data-layout="stacked">
      <tbody>
        {rows.map((row, i) => (
          <tr class={ROW_CLASS[row.type]} key={i}>
            <td class="diff-ln">{row.newLine ?? row.oldLine ?? ""}</td>
            <td class={lineClass(row)}>{cellText(row.text, whitespace)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
