// The full-window settings: a navigation column and the chosen page.
import { useState } from "preact/hooks";
import {
  ArrowLeftIcon,
  ArrowRightIcon,
  BranchIcon,
  DotsGridIcon,
  ExtensionsIcon,
  FileTreeIcon,
  GaugeIcon,
  MemoryIcon,
  SettingsIcon,
  SidebarIcon,
  SparkleIcon,
  TerminalIcon,
  type IconProps,
} from "../../appearance";
import { useI18n } from "../../i18n";
import { openExternal } from "../../shell/bridge";
import { useEscape } from "../pages/useEscape";
import { SearchBox } from "./SearchBox";
import { GeneralPage, ProfilePage, ShortcutsPage } from "./AccountPages";
import { AppearancePage } from "./AppearancePage";
import { ExtensionsSettingsPage, GitPage, IndexPage } from "./CodingPages";
import { ManagementPages } from "./ManagementPages";
import { filterNav, SETTINGS_NAV, type SettingsTab } from "./settings";
import type { SettingsFrame, SettingsPageProps } from "./types";

const ICONS: Record<SettingsTab, (p: IconProps) => preact.JSX.Element> = {
  profile: GaugeIcon,
  general: SettingsIcon,
  shortcuts: DotsGridIcon,
  appearance: SparkleIcon,
  runtime: TerminalIcon,
  models: DotsGridIcon,
  memory: MemoryIcon,
  extensions: ExtensionsIcon,
  git: BranchIcon,
  index: FileTreeIcon,
};

const ignoreFailure = (url: string) => void openExternal(url).catch(() => undefined);

export function SettingsPage(props: SettingsPageProps & SettingsFrame) {
  const { t } = useI18n();
  const [tab, setTab] = useState<SettingsTab>(props.initialTab ?? "appearance");
  const [search, setSearch] = useState("");
  useEscape(props.onClose);
  const groups = filterNav(SETTINGS_NAV, search, t);
  const onOpenExternal = props.onOpenExternal ?? ignoreFailure;

  const content = () => {
    switch (tab) {
      case "appearance":
        return <AppearancePage {...props} />;
      case "profile":
        return <ProfilePage {...props} onOpenExternal={onOpenExternal} />;
      case "general":
        return <GeneralPage {...props} />;
      case "shortcuts":
        return <ShortcutsPage {...props} />;
      case "models":
      case "memory":
      case "runtime":
        return <ManagementPages tab={tab} {...props} />;
      case "extensions":
        return <ExtensionsSettingsPage />;
      case "git":
        return <GitPage {...props} />;
      case "index":
        return <IndexPage {...props} />;
    }
  };

  return (
    <div class="settings-page" role="dialog" aria-modal="true" aria-label={t("settings.title")}>
      <nav class="settings-sidebar">
        <div class="settings-sidebar-top drag-region" {...props.dragRegion}>
          <button type="button" class="icon-btn" aria-label={t("settings.backToApp")} onClick={props.onClose}>
            <SidebarIcon />
          </button>
          <button type="button" class="icon-btn" aria-label={t("sidebar.back")} onClick={props.onClose}>
            <ArrowLeftIcon />
          </button>
          <button type="button" class="icon-btn" aria-label={t("sidebar.forward")} disabled>
            <ArrowRightIcon />
          </button>
        </div>
        <div class="settings-back-wrap">
          <button type="button" class="settings-back-btn" onClick={props.onClose}>
            <ArrowLeftIcon />
            {t("settings.backToApp")}
          </button>
        </div>
        <SearchBox value={search} placeholder={t("settings.search")} onInput={setSearch} />
        <div class="settings-nav">
          {groups.map((group) => (
            <div class="settings-nav-group" key={group.title}>
              <div class="settings-nav-title">{t(group.title)}</div>
              {group.pages.map(({ id, label }) => {
                const Icon = ICONS[id];
                return (
                  <button
                    type="button"
                    key={id}
                    class={tab === id ? "settings-nav-item active" : "settings-nav-item"}
                    aria-current={tab === id ? "page" : undefined}
                    onClick={() => setTab(id)}
                  >
                    <Icon />
                    <span class="truncate">{t(label)}</span>
                  </button>
                );
              })}
            </div>
          ))}
        </div>
      </nav>
      <section class="settings-main">
        <div class="settings-topbar drag-region" {...props.dragRegion}>
          {props.windowControls}
        </div>
        <div class="settings-content-scroll">
          <div class="settings-content">{content()}</div>
        </div>
      </section>
    </div>
  );
}
