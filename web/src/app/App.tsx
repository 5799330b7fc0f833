// The page's outer frame: language, look, the start-up gate and the update card.
import { useCallback, useEffect, useState } from "preact/hooks";
import { useAppearance, useDocumentLanguage, type Appearance } from "../appearance/root";
import { I18nProvider, useI18n } from "../i18n/I18nProvider";
import { pickLanguage, systemLanguages, type Language } from "../i18n/languages";
import { appInfo, fetchUsage, type AppInfo } from "../shell/bridge";
import { StartingIndicator } from "./StartingIndicator";
import { SignInScreen } from "./SignInScreen";
import { DEFAULT_APP_INFO, normalizeAppInfo, startUp, type AppPhase } from "./startup";
import { dragRegion } from "../shared/titlebar";
import { UpdateBanner } from "./UpdateBanner";
import { useUpdater, type Updater } from "./useUpdater";
import { WindowControls } from "./WindowControls";
import { WorkspaceShell } from "./workspace/WorkspaceShell";

export function AppRoot() {
  const [language, setLanguage] = useState<Language>(() => pickLanguage(null, systemLanguages()));
  const appearance = useAppearance();
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [phase, setPhase] = useState<AppPhase>({ name: "loading" });
  const updater = useUpdater(info !== null);
  useDocumentLanguage(language);

  useEffect(() => {
    let alive = true;
    void startUp({
      appInfo,
      fetchUsage: (lang) => fetchUsage(lang),
      pickLanguage: (stored) => pickLanguage(stored, systemLanguages()),
      onInfo: (answer, lang) => {
        if (!alive) return;
        setLanguage(lang as Language);
        setInfo(answer);
      },
    }).then((next) => {
      if (alive) setPhase(next);
    });
    return () => {
      alive = false;
    };
  }, []);

  const onLanguage = useCallback((code: string) => setLanguage(pickLanguage(code, systemLanguages())), []);
  // The workspace mounts again after a new sign-in: it takes the folders opened since start-up.
  const onPhase = useCallback((next: AppPhase) => {
    if (next.name !== "ready") return setPhase(next);
    appInfo()
      .then((answer) => {
        const { recent_projects } = normalizeAppInfo(answer);
        setInfo((known) => (known === null ? known : { ...known, recent_projects }));
      })
      .catch(() => undefined)
      .finally(() => setPhase(next));
  }, []);
  return (
    <I18nProvider language={language}>
      <AppGate
        info={info ?? DEFAULT_APP_INFO}
        phase={phase}
        onPhase={onPhase}
        appearance={appearance}
        onLanguage={onLanguage}
        updater={updater}
      />
      <UpdateBanner updater={updater} />
    </I18nProvider>
  );
}

export type AppGateProps = {
  info: AppInfo;
  phase: AppPhase;
  onPhase: (phase: AppPhase) => void;
  appearance: Appearance;
  onLanguage: (code: string) => void;
  updater: Updater;
};

export function AppGate({ info, phase, onPhase, appearance, onLanguage, updater }: AppGateProps) {
  const { t } = useI18n();
  const onSignedOut = useCallback(() => onPhase({ name: "signin" }), [onPhase]);
  if (phase.name === "ready") {
    return (
      <WorkspaceShell
        info={info}
        updater={updater}
        theme={appearance.theme}
        uiPrefs={appearance.uiPrefs}
        onTheme={appearance.onTheme}
        onUiPrefs={appearance.onUiPrefs}
        onLanguage={onLanguage}
        onSignedOut={onSignedOut}
      />
    );
  }
  return (
    <div class="frameless-screen">
      <div class="frameless-bar drag-region" {...dragRegion}>
        <WindowControls />
      </div>
      {phase.name === "loading" && <StartingIndicator label={t("app.loading")} />}
      {phase.name === "broken" && (
        <div class="center">
          <div class="card">
            <h1>{t("app.cliMissingTitle")}</h1>
            <p>{t("app.cliMissingBody")}</p>
            <pre class="code">{phase.message}</pre>
          </div>
        </div>
      )}
      {phase.name === "signin" && <SignInScreen onDone={() => onPhase({ name: "ready" })} />}
    </div>
  );
}

/** The name the page's entry renders. */
export const App = AppRoot;
