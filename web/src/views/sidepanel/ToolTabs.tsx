// The artifact and activity tabs: the documents the agent produced and every tool call it made.
import { FileBadge } from "../../appearance/FileBadge";
import { useI18n } from "../../i18n";
import { baseName, fileExtension } from "../../shared/paths";
import { isHtmlPath } from "../messages";
import type { ActivityEntry, Artifact } from "./inspect";

const oneLine = { padding: "0 10px 8px", overflow: "hidden", whiteSpace: "nowrap", textOverflow: "ellipsis" } as const;
const column = { display: "flex", flexDirection: "column", flex: 1, minWidth: 0 } as const;

export function ArtifactTab(props: { artifacts: readonly Artifact[]; onOpenPage: (path: string) => void }) {
  const { t } = useI18n();
  if (props.artifacts.length === 0) return <div class="inspector-empty">{t("inspector.noArtifacts")}</div>;
  return (
    <div class="inspector-list">
      {props.artifacts.map((artifact, i) => (
        <div class="inspector-card" key={`${artifact.toolId}:${i}`}>
          <div class="inspector-card-head">
            <FileBadge extension={fileExtension(artifact.path)} size={28} />
            <div style={column}>
              <span class="inspector-card-name" title={artifact.path}>{baseName(artifact.path)}</span>
              <span class="inspector-card-meta">{artifact.path}</span>
            </div>
            {isHtmlPath(artifact.path) && (
              <button type="button" class="btn btn-quiet" onClick={() => props.onOpenPage(artifact.path)}>
                {t("browser.openInApp")}
              </button>
            )}
          </div>
          {artifact.content !== "" && <pre class="inspector-pre">{artifact.content}</pre>}
        </div>
      ))}
    </div>
  );
}

export function ActivityTab(props: { entries: readonly ActivityEntry[] }) {
  const { t } = useI18n();
  if (props.entries.length === 0) return <div class="inspector-empty">{t("inspector.noActivity")}</div>;
  return (
    <div class="inspector-list">
      {props.entries.map((entry, i) => (
        <div class="inspector-card" key={`${entry.toolId}:${i}`}>
          <div class="inspector-card-head">
            <strong class="inspector-card-name">{entry.name}</strong>
            <span class={entry.status === "error" ? "badge badge-warn" : "badge"}>{t(`inspector.status.${entry.status}`)}</span>
          </div>
          {entry.summary !== "" && (
            <div class="inspector-card-meta" style={oneLine} title={entry.summary}>
              {entry.summary}
            </div>
          )}
          {entry.output !== "" && <pre class="inspector-pre">{entry.output}</pre>}
        </div>
      ))}
    </div>
  );
}
