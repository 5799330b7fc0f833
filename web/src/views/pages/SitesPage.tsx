import { useState } from "preact/hooks";
import { SitesIcon, type Site } from "../../appearance";
import { useI18n } from "../../i18n";
import { DeleteButton, ModuleHead, ModulePage } from "./ModuleHead";
import { addSite, removeById } from "./lists";

export type SitesPageProps = {
  sites: readonly Site[];
  onSaveSites: (sites: Site[]) => void;
  onOpenSite: (url: string) => void;
};

export function SitesPage(props: SitesPageProps) {
  const { t } = useI18n();
  const [name, setName] = useState("");
  const [address, setAddress] = useState("");
  const add = (event: Event) => {
    event.preventDefault();
    if (address.trim() === "") return;
    props.onSaveSites(addSite(props.sites, name, address, Date.now()));
    setName("");
    setAddress("");
  };
  return (
    <ModulePage>
      <ModuleHead icon={SitesIcon} label={t("sidebar.sites")} description={t("modules.sitesDesc")} />
      <form class="site-add-form" onSubmit={add}>
        <input class="field" value={name} placeholder={t("modules.siteNamePlaceholder")} onInput={(e) => setName(e.currentTarget.value)} />
        <input class="field" value={address} placeholder={t("modules.siteUrlPlaceholder")} onInput={(e) => setAddress(e.currentTarget.value)} />
        <button type="submit" class="btn btn-primary" disabled={address.trim() === ""}>
          {t("modules.addSite")}
        </button>
      </form>
      <div class="module-grid">
        {props.sites.map((site) => (
          <div class="module-card" key={site.id}>
            <div class="module-card-top">
              <SitesIcon />
              <span class="module-card-title">{site.name}</span>
              <span class="module-pill">{site.kind}</span>
            </div>
            <div class="module-path">{site.url}</div>
            <div class="module-card-foot">
              <button type="button" class="btn module-card-btn" onClick={() => props.onOpenSite(site.url)}>
                {t("modules.openInBrowser")}
              </button>
              <DeleteButton label={t("modules.delete")} onClick={() => props.onSaveSites(removeById(props.sites, site.id))} />
            </div>
          </div>
        ))}
      </div>
    </ModulePage>
  );
}
