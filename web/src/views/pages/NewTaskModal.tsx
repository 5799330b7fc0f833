import { useEffect, useRef, useState } from "preact/hooks";
import { CloseIcon, FolderIcon, FolderOpenIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { baseName } from "../../shared";
import { createWorkspace, pickFolder } from "../../shell/bridge";
import { errorText } from "../../shell/error_text";
import { useEscape } from "./useEscape";

export type NewTaskModalProps = {
  recent: readonly string[];
  onSelectProject: (folder: string) => void;
  onClose: () => void;
  /** The native requests; the bridge's by default. */
  createWorkspace?: (name: string | null) => Promise<string>;
  chooseFolder?: (title: string) => Promise<string | null>;
};

const RECENT_SHOWN = 5;

export function NewTaskModal(props: NewTaskModalProps) {
  const { t } = useI18n();
  const [name, setName] = useState("");
  // Which request runs: the button of that request says so, every control waits for it.
  const [running, setRunning] = useState<"create" | "folder" | null>(null);
  const busy = running !== null;
  const [error, setError] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);

  const close = () => {
    if (!busy) props.onClose();
  };
  useEscape(close);

  const open = (folder: string) => {
    props.onSelectProject(folder);
    props.onClose();
  };
  const run = async (which: "create" | "folder", request: () => Promise<string | null>) => {
    setRunning(which);
    setError(null);
    try {
      const folder = await request();
      setRunning(null);
      if (folder !== null) open(folder);
    } catch (failure) {
      setRunning(null);
      setError(errorText(failure));
    }
  };
  const create = (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const trimmed = name.trim();
    void run("create", () => (props.createWorkspace ?? createWorkspace)(trimmed === "" ? null : trimmed));
  };
  const choose = () => void run("folder", () => (props.chooseFolder ?? pickFolder)(t("workspace.chooseFolderTitle")));

  return (
    <div class="overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="modal new-task-modal" role="dialog" aria-modal="true" aria-label={t("newTask.title")}>
        <div class="modal-head">
          <h2>{t("newTask.title")}</h2>
          <button type="button" class="icon-btn" aria-label={t("settings.close")} disabled={busy} onClick={close}>
            <CloseIcon />
          </button>
        </div>
        <p class="new-task-subtitle">{t("newTask.subtitle")}</p>
        <div class="label">{t("newTask.workspaceTitle")}</div>
        <div class="new-task-hint">{t("newTask.workspaceHint")}</div>
        <form class="new-task-form" onSubmit={create}>
          <input
            ref={nameField}
            class="field"
            value={name}
            disabled={busy}
            placeholder={t("newTask.workspacePlaceholder")}
            onInput={(e) => setName(e.currentTarget.value)}
          />
          <button type="submit" class="btn btn-primary" disabled={busy}>
            {t(running === "create" ? "newTask.creating" : "newTask.createButton")}
          </button>
        </form>
        <div class="label" style={{ marginTop: "16px" }}>
          {t("newTask.folderTitle")}
        </div>
        <button type="button" class="btn new-task-folder-btn" disabled={busy} onClick={choose}>
          <FolderOpenIcon />
          {t("newTask.chooseFolder")}
        </button>
        {props.recent.length > 0 && (
          <>
            <div class="label" style={{ marginTop: "16px" }}>
              {t("newTask.recentTitle")}
            </div>
            <div class="new-task-recent-list">
              {props.recent.slice(0, RECENT_SHOWN).map((folder) => (
                <button type="button" class="new-task-recent-item" key={folder} title={folder} disabled={busy} onClick={() => open(folder)}>
                  <FolderIcon />
                  <span class="truncate">{baseName(folder)}</span>
                  <span class="search-result-sub">{folder}</span>
                </button>
              ))}
            </div>
          </>
        )}
        {error !== null && <div class="note note-error">{error}</div>}
      </div>
    </div>
  );
}
