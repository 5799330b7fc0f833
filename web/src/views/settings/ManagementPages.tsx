// Models (with the own provider keys), Memory and Task runtime.
import { useState } from "preact/hooks";
import { CheckIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { filterModels, isCurrentModel, isLockedModel, modelDisplayName, modelKey } from "../../shared";
import { useOneAtATime } from "../pages/useOneAtATime";
import { useTwoClickConfirm } from "../pages/useTwoClickConfirm";
import { ProvidersSection } from "./ProvidersSection";
import { Choice, Row, Section } from "./Row";
import { SearchBox } from "./SearchBox";
import { SettingsSwitch } from "./SettingsSwitch";
import { DEFAULT_THINKING_LEVELS, memoryStoredPath, thinkingLabel } from "./settings";
import type { SettingsPageProps } from "./types";

type ModelsProps = Pick<
  SettingsPageProps,
  "models" | "model" | "thinkingLevel" | "thinkingLevels" | "onModel" | "onThinkingLevel" | "onProvidersChanged" | "providers"
>;

export function ModelsPage(props: ModelsProps) {
  const { t } = useI18n();
  const [filter, setFilter] = useState("");
  const levels = props.thinkingLevels.length > 0 ? props.thinkingLevels : DEFAULT_THINKING_LEVELS;
  const shown = filterModels(props.models, filter);
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.models")}</h1>
      <Section>
        <Row title={t("model.thinkingEffort")} desc={t("thinking.label")}>
          <Choice
            label={t("model.thinkingEffort")}
            value={props.thinkingLevel ?? ""}
            options={levels.map((level) => [level, thinkingLabel(level, t)] as const)}
            onChange={props.onThinkingLevel}
          />
        </Row>
      </Section>
      <ProvidersSection onChanged={props.onProvidersChanged} deps={props.providers} />
      <div class="settings-section">
        <h2 class="settings-h2">{t("topbar.model")}</h2>
        {props.models.length === 0 ? (
          <p class="settings-subtitle">{t("workspace.noProjectBody")}</p>
        ) : (
          <>
            <SearchBox value={filter} placeholder={t("model.filterPlaceholder")} onInput={setFilter} />
            <div class="settings-card">
              {shown.length === 0 && <div class="settings-row-desc">{t("model.filterEmpty")}</div>}
              {shown.map((model) => {
                const locked = isLockedModel(model);
                const current = isCurrentModel(model, props.model);
                return (
                  <button
                    type="button"
                    class="search-result-row"
                    key={modelKey(model)}
                    disabled={locked}
                    aria-pressed={current}
                    onClick={() => props.onModel(model)}
                  >
                    <div class="settings-row-info">
                      <div class="settings-row-title">{modelDisplayName(model)}</div>
                      <div class="settings-row-desc">{locked ? t("model.locked") : model.id}</div>
                    </div>
                    {current && <CheckIcon />}
                  </button>
                );
              })}
            </div>
          </>
        )}
      </div>
    </>
  );
}

const SWITCHES = [
  ["settings.memoryEnabled", "enabled", "settings.memoryEnabledDesc"],
  ["settings.globalMemory", "global", "settings.globalMemoryDesc"],
  ["settings.projectMemory", "workspace", "settings.projectMemoryDesc"],
  ["settings.memoryLearn", "learn", "settings.memoryLearnDesc"],
] as const;

export function MemorySettingsPage(props: Pick<SettingsPageProps, "memory" | "project" | "agentDir" | "onMemory" | "onOpenMemory">) {
  const { t } = useI18n();
  const clear = useTwoClickConfirm();
  const once = useOneAtATime();
  const send = (verb: string, payload: Record<string, unknown>) => void once.run(() => props.onMemory(verb, payload), undefined);
  const { memory } = props;
  const clearRow = (id: string, key: string, payload: Record<string, unknown>) => {
    const armed = clear.armed === id;
    return (
      <Row key={id} title={t(key)}>
        <button
          type="button"
          class={armed ? "btn btn-danger armed settings-row-btn" : "btn settings-row-btn"}
          disabled={once.busy}
          onClick={() => clear.confirm(id) && send("clear", payload)}
        >
          {t(armed ? "settings.memoryConfirm" : "memory.delete")}
        </button>
      </Row>
    );
  };
  const body = () => {
    if (memory === null) return <div class="note note-warning">{t("settings.memoryUnavailable")}</div>;
    const all = memory.global.entries.length + memory.workspaces.reduce((sum, w) => sum + w.entries.length, 0);
    return (
      <>
        <Section title={t("settings.memoryBehavior")}>
          {SWITCHES.map(([title, key, desc]) => (
            <Row key={key} title={t(title)} desc={t(desc)}>
              <SettingsSwitch
                label={t(title)}
                checked={memory.settings[key]}
                disabled={once.busy || (key !== "enabled" && !memory.settings.enabled)}
                onChange={(value) => send("settings", { patch: { [key]: value } })}
              />
            </Row>
          ))}
        </Section>
        <Section title={t("settings.memoryNotes")}>
          <Row title={t("settings.memoryCountGlobal", { count: memory.global.entries.length })} />
          {memory.workspace !== null && <Row title={t("settings.memoryCountWorkspace", { count: memory.workspace.entries.length })} />}
          <Row title={t("settings.memoryCountAll", { count: all, workspaces: memory.workspaces.length })}>
            <button type="button" class="btn settings-row-btn" onClick={props.onOpenMemory}>
              {t("settings.memoryOpen")}
            </button>
          </Row>
        </Section>
        <Section title={t("settings.memoryClear")}>
          {memory.workspace !== null &&
            props.project !== null &&
            clearRow("workspace", "settings.memoryClearWorkspace", { scope: "workspace", root: props.project })}
          {clearRow("global", "settings.memoryClearGlobal", { scope: "global" })}
          {clearRow("all", "settings.memoryClearAll", { scope: "all" })}
        </Section>
      </>
    );
  };
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.memory")}</h1>
      <p class="settings-subtitle">{t("settings.memoryDesc")}</p>
      {body()}
      <p class="fine">{t("settings.memoryStored", { path: memoryStoredPath(props.agentDir) })}</p>
    </>
  );
}

export function RuntimePage(props: Pick<SettingsPageProps, "version" | "agentDir">) {
  const { t } = useI18n();
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.runtime")}</h1>
      <Section>
        <Row title="pi-coding-agent RPC" desc={t("settings.version", { version: props.version })}>
          <span class="module-pill">{t("composer.local")}</span>
        </Row>
        {props.agentDir !== null && <Row title={t("settings.dataFolder", { path: props.agentDir })} />}
      </Section>
    </>
  );
}

/** The three Management pages, chosen by the tab. */
export function ManagementPages(props: SettingsPageProps & { tab: "models" | "memory" | "runtime" }) {
  if (props.tab === "models") return <ModelsPage {...props} />;
  if (props.tab === "memory") return <MemorySettingsPage {...props} />;
  return <RuntimePage {...props} />;
}
