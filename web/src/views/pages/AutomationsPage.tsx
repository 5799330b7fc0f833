import { useState } from "preact/hooks";
import { AutomationsIcon, PlayIcon, PlusIcon, type Automation, type WorkMode } from "../../appearance";
import { useI18n } from "../../i18n";
import { formatRelativeTime } from "../../shared";
import { DeleteButton, ModuleHead, ModulePage } from "./ModuleHead";
import { addAutomation, markRun, removeById } from "./lists";
import type { StartPrompt } from "./types";

export type AutomationsPageProps = {
  automations: readonly Automation[];
  busy: boolean;
  onSaveAutomations: (automations: Automation[]) => void;
  onStartPrompt: StartPrompt;
};

const MODE_LABEL: Record<WorkMode, string> = { coding: "sidebar.coding", cowork: "sidebar.cowork" };

export function AutomationsPage(props: AutomationsPageProps) {
  const { t, language } = useI18n();
  const [formOpen, setFormOpen] = useState(false);
  const [name, setName] = useState("");
  const [prompt, setPrompt] = useState("");
  const [mode, setMode] = useState<WorkMode>("coding");

  const save = (event: Event) => {
    event.preventDefault();
    const next = addAutomation(props.automations, { name, prompt, mode }, Date.now());
    if (next === null) return;
    props.onSaveAutomations(next);
    setName("");
    setPrompt("");
    setFormOpen(false);
  };
  const run = (automation: Automation) => {
    props.onSaveAutomations(markRun(props.automations, automation.id, Date.now()));
    props.onStartPrompt(automation.prompt, automation.mode === "cowork" ? { cowork: true } : {});
  };
  const now = Date.now();

  return (
    <ModulePage>
      <ModuleHead icon={AutomationsIcon} label={t("sidebar.automations")} description={t("modules.automationsDesc")}>
        <button type="button" class="btn" aria-expanded={formOpen} onClick={() => setFormOpen(!formOpen)}>
          <PlusIcon />
          {t("modules.newAutomation")}
        </button>
      </ModuleHead>
      {formOpen && (
        <form class="automation-form" onSubmit={save}>
          <input class="field" value={name} placeholder={t("modules.automationNamePlaceholder")} onInput={(e) => setName(e.currentTarget.value)} />
          <textarea
            class="field"
            rows={3}
            value={prompt}
            placeholder={t("modules.automationPromptPlaceholder")}
            onInput={(e) => setPrompt(e.currentTarget.value)}
          />
          <div class="row">
            <select class="field settings-select" value={mode} onChange={(e) => setMode(e.currentTarget.value === "cowork" ? "cowork" : "coding")}>
              <option value="coding">{t(MODE_LABEL.coding)}</option>
              <option value="cowork">{t(MODE_LABEL.cowork)}</option>
            </select>
            <button type="submit" class="btn btn-primary" disabled={name.trim() === "" || prompt.trim() === ""}>
              {t("modules.save")}
            </button>
            <button type="button" class="btn btn-quiet" onClick={() => setFormOpen(false)}>
              {t("signin.cancel")}
            </button>
          </div>
        </form>
      )}
      <div class="module-grid">
        {props.automations.map((automation) => (
          <div class="module-card" key={automation.id}>
            <div class="module-card-top">
              <AutomationsIcon />
              <span class="module-card-title">{automation.name}</span>
              <span class="module-pill">{t(MODE_LABEL[automation.mode])}</span>
            </div>
            <div class="module-desc">{automation.description}</div>
            <div class="module-card-foot">
              <button type="button" class="btn module-card-btn" disabled={props.busy} onClick={() => run(automation)}>
                <PlayIcon size={12} />
                {t("modules.runNow")}
              </button>
              {automation.lastRunAt !== undefined && <span class="fine">{formatRelativeTime(automation.lastRunAt, now, language)}</span>}
              <DeleteButton label={t("modules.delete")} onClick={() => props.onSaveAutomations(removeById(props.automations, automation.id))} />
            </div>
          </div>
        ))}
      </div>
    </ModulePage>
  );
}
