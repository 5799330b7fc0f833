import { useI18n } from "../../i18n/I18nProvider";

function rowClass(line: string): string {
  if (line.startsWith("@@")) return "diff-row diff-row-hunk";
  if (line.startsWith("+") && !line.startsWith("+++")) return "diff-row diff-row-add";
  if (line.startsWith("-") && !line.startsWith("---")) return "diff-row diff-row-del";
  return "diff-row";
}

/** A tool's result: its diff line by line when it has one, else its output. */
export function ToolOutput({ output, diff }: { output?: string; diff?: string }) {
  const { t } = useI18n();
  if (diff !== undefined && diff.trim() !== "") {
    return (
      <div class="tool-diff">
        <table class="diff-code">
          <tbody>
            {diff.split("\n").map((line, i) => (
              <tr key={i} class={rowClass(line)}>
                <td class="diff-line">{line}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );
  }
  const text = output ?? "";
  return <pre class="tool-output">{text.trim() === "" ? t("tool.noOutput") : text}</pre>;
}
