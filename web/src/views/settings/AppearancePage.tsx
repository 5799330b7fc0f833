import { CONTENT_WIDTHS, FONT_STYLES, PALETTES, TEXT_SIZES, type Theme } from "../../appearance";
import { LANGUAGES, useI18n } from "../../i18n";
import { Choice, Row, Section } from "./Row";
import { SettingsSwitch } from "./SettingsSwitch";
import type { SettingsPageProps } from "./types";

const FONT_KEYS = { sans: "settings.font.sans", serif: "settings.font.serif", mono: "settings.font.mono" } as const;

export function AppearancePage(props: Pick<SettingsPageProps, "theme" | "uiPrefs" | "onTheme" | "onUiPrefs" | "onLanguage">) {
  const { t, language } = useI18n();
  const prefs = props.uiPrefs;
  const themes: [Theme, string][] = [
    ["light", t("settings.themeLight")],
    ["dark", t("settings.themeDark")],
    ["system", t("settings.themeSystem")],
  ];
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.appearance")}</h1>
      <Section title={t("settings.interfaceStyle")}>
        <Row column title={t("settings.themeMode")} desc={t("settings.themeModeDesc")}>
          <Choice label={t("settings.themeMode")} value={props.theme} options={themes} onChange={props.onTheme} />
          <div class="palette-grid" role="radiogroup">
            {PALETTES.map((p) => {
              const active = prefs.palette === p;
              return (
                <button
                  type="button"
                  role="radio"
                  aria-checked={active}
                  key={p}
                  class={`palette-item palette-${p}${active ? " active" : ""}`}
                  onClick={() => props.onUiPrefs({ palette: p })}
                >
                  <div class="palette-preview">
                    <div class="palette-preview-top" />
                    <div class="palette-preview-body">
                      <div class="palette-bar" />
                      <div class="palette-line" />
                      <div class="palette-line short" />
                    </div>
                  </div>
                  <div class="palette-name">
                    <span class="palette-radio">{active && <span class="palette-radio-dot" />}</span>
                    <span class="truncate">{t(`settings.palette.${p}`)}</span>
                  </div>
                </button>
              );
            })}
          </div>
        </Row>
        <Row title={t("settings.language")} desc={t("settings.languageNote")}>
          <Choice
            label={t("settings.language")}
            value={language}
            options={LANGUAGES.map((l) => [l.tag, l.name] as const)}
            onChange={props.onLanguage}
          />
        </Row>
        <Row title={t("settings.fontStyle")} desc={t("settings.fontStyleDesc")}>
          <Choice
            label={t("settings.fontStyle")}
            value={prefs.fontStyle}
            options={FONT_STYLES.map((f) => [f, t(FONT_KEYS[f])] as const)}
            onChange={(fontStyle) => props.onUiPrefs({ fontStyle })}
          />
        </Row>
        <Row title={t("settings.textSize")} desc={t("settings.textSizeDesc")}>
          <Choice
            label={t("settings.textSize")}
            value={prefs.textSize}
            options={TEXT_SIZES.map((s) => [s, t(`settings.size.${s}`)] as const)}
            onChange={(textSize) => props.onUiPrefs({ textSize })}
          />
        </Row>
        <Row title={t("settings.contentWidth")} desc={t("settings.contentWidthDesc")}>
          <Choice
            label={t("settings.contentWidth")}
            value={prefs.contentWidth}
            options={CONTENT_WIDTHS.map((w) => [w, t(`settings.width.${w}`)] as const)}
            onChange={(contentWidth) => props.onUiPrefs({ contentWidth })}
          />
        </Row>
        <Row title={t("settings.blurEffects")} desc={t("settings.blurEffectsDesc")}>
          <SettingsSwitch label={t("settings.blurEffects")} checked={prefs.blurEffects} onChange={(blurEffects) => props.onUiPrefs({ blurEffects })} />
        </Row>
      </Section>
    </>
  );
}
