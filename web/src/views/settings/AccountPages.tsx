// Profile, General and Keyboard shortcuts.
import { useState } from "preact/hooks";
import type { SendKey } from "../../appearance";
import { useI18n } from "../../i18n";
import { Choice, Row, Section } from "./Row";
import { SearchBox } from "./SearchBox";
import { platformKeys } from "../../shared/shortcuts";
import { billingUrl, filterShortcuts, NAVIGATION_SHORTCUTS, planLine } from "./settings";
import type { SettingsPageProps } from "./types";

export function ProfilePage(props: Pick<SettingsPageProps, "usage" | "webUrl" | "onSignOut"> & { onOpenExternal: (url: string) => void }) {
  const { t, language } = useI18n();
  const { usage } = props;
  const plan = usage === null ? null : planLine(usage, language);
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.profile")}</h1>
      <Section title={t("settings.account")}>
        <Row title={t("settings.plan")} desc={plan === null ? t("topbar.usageUnknown") : t(plan.key, plan.values)} />
        {usage?.plan?.status === "past_due" && <div class="note note-warning">{t("settings.pastDue")}</div>}
        {usage !== null && usage.account_status !== "active" && <div class="note note-error">{t("settings.suspended")}</div>}
        <div class="settings-row">
          <button type="button" class="btn" onClick={() => props.onOpenExternal(billingUrl(props.webUrl, language))}>
            {t("settings.managePlan")}
          </button>
          <button type="button" class="btn btn-danger" onClick={props.onSignOut}>
            {t("settings.signOut")}
          </button>
        </div>
      </Section>
    </>
  );
}

const PERMISSION_MODES = [
  ["ask", "topbar.perm.ask"],
  ["accept-edits", "topbar.perm.edits"],
  ["auto", "topbar.perm.auto"],
] as const;

export function GeneralPage(props: Pick<SettingsPageProps, "mode" | "onMode" | "version" | "updater" | "agentDir">) {
  const { t } = useI18n();
  const { updater } = props;
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.general")}</h1>
      <Section>
        <Row title={t("topbar.permissions")} desc={t("perm.askDesc")}>
          <Choice
            label={t("topbar.permissions")}
            value={props.mode}
            options={PERMISSION_MODES.map(([mode, key]) => [mode, t(key)] as const)}
            onChange={props.onMode}
          />
        </Row>
      </Section>
      <Section title={t("settings.about")}>
        <Row title={t("settings.version", { version: props.version })} desc={t(updater.status.key, updater.status.values)}>
          <button type="button" class="btn settings-row-btn" disabled={!updater.canCheck} onClick={updater.onCheck}>
            {t(updater.checking ? "settings.updateChecking" : "settings.updateCheck")}
          </button>
        </Row>
        {props.agentDir !== null && <Row title={t("settings.nav.runtime")} desc={t("settings.dataFolder", { path: props.agentDir })} />}
      </Section>
    </>
  );
}

const SEND_KEYS: readonly (readonly [SendKey, string])[] = [
  ["enter", "Enter"],
  ["ctrl-enter", "Ctrl+Enter"],
];

function Keys(props: { keys: readonly string[] }) {
  return (
    <span class="shortcut-keys">
      {platformKeys(props.keys).map((key) => (
        <kbd class="shortcut-kbd" key={key}>
          {key}
        </kbd>
      ))}
    </span>
  );
}

export function ShortcutsPage(props: Pick<SettingsPageProps, "uiPrefs" | "onUiPrefs">) {
  const { t } = useI18n();
  const [search, setSearch] = useState("");
  const shown = filterShortcuts(NAVIGATION_SHORTCUTS, search, t);
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.shortcuts")}</h1>
      <p class="settings-subtitle">{t("settings.shortcutsDesc")}</p>
      <SearchBox value={search} placeholder={t("settings.search")} onInput={setSearch} />
      <Section title={t("settings.inputSection")}>
        <Row title={t("settings.sendMessage")} desc={t("settings.sendMessageDesc")}>
          <Choice label={t("settings.sendMessage")} value={props.uiPrefs.sendKey} options={SEND_KEYS} onChange={(sendKey) => props.onUiPrefs({ sendKey })} />
        </Row>
      </Section>
      <Section title={t("settings.navigationSection")}>
        {shown.map((s) => (
          <Row key={s.name} title={t(s.name)} desc={t(s.description)}>
            <Keys keys={s.keys} />
          </Row>
        ))}
      </Section>
    </>
  );
}
