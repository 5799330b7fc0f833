import { render } from "preact";
import "../app.css";
import { I18nProvider } from "../../i18n/I18nProvider";
import { pickLanguage } from "../../i18n/languages";
import { applyLanguage, applyTheme, applyUiPrefs } from "../../appearance/root";
import { DEFAULT_UI_PREFS, parseTheme } from "../../appearance/prefs";
import * as S from "./scenes";

// The gallery page: ?scene=…&theme=…&palette=…&lang=… picks what to draw.
const params = new URLSearchParams(location.search);
const scene = params.get("scene") ?? "workspace";
const language = pickLanguage(params.get("lang"));
const palette = params.get("palette") ?? "forest";

applyTheme(parseTheme(params.get("theme")));
applyLanguage(language);
applyUiPrefs({
  ...DEFAULT_UI_PREFS,
  palette,
  fontStyle: params.get("font") ?? "sans",
  textSize: params.get("size") ?? "medium",
  contentWidth: params.get("width") ?? "standard",
  blurEffects: params.get("blur") !== "off",
});

const SCENES: Record<string, () => preact.JSX.Element> = {
  start: () => <S.StartScene />,
  workspace: () => <S.WorkspaceScene />,
  welcome: () => <S.WelcomeScene />,
  review: () => <S.ReviewScene />,
  browser: () => <S.BrowserScene />,
  settings: () => <S.SettingsScene palette={palette} />,
  memory: () => <S.MemoryScene />,
  overlays: () => <S.OverlaysScene />,
  dialog: () => <S.DialogScene />,
  viewer: () => <S.ViewerScene />,
  catalogue: () => <S.CatalogueScene />,
};

const root = document.getElementById("root");
if (root) render(<I18nProvider language={language}>{(SCENES[scene] ?? SCENES.workspace!)()}</I18nProvider>, root);
