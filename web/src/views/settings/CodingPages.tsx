// Extension management, Git and Workspace index: shown only.
import { BranchIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { baseName, BUILTIN_EXTENSIONS, BUILTIN_TOOLS } from "../../shared";
import { Row, Section } from "./Row";
import type { SettingsPageProps } from "./types";

export function ExtensionsSettingsPage() {
  const { t } = useI18n();
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.extensions")}</h1>
      <Section title={t("modules.activeExtensions")}>
        {BUILTIN_EXTENSIONS.map((ext) => (
          <Row key={ext.name} title={ext.name} desc={ext.description}>
            <span class="module-pill module-pill-ok">{t("extensions.active")}</span>
          </Row>
        ))}
      </Section>
      <Section title={t("modules.activeTools")}>
        {BUILTIN_TOOLS.map((tool) => (
          <Row key={tool.name} title={tool.name} desc={tool.description}>
            <span class="module-pill">{tool.category}</span>
          </Row>
        ))}
      </Section>
    </>
  );
}

function ProjectTitle(props: { project: string | null; children?: preact.ComponentChildren }) {
  const { t } = useI18n();
  if (props.project === null) return <Row title={t("workspace.noProjectTitle")} desc={t("workspace.noProjectBody")} />;
  return (
    <Row title={baseName(props.project)} desc={props.project}>
      {props.children}
    </Row>
  );
}

export function GitPage(props: Pick<SettingsPageProps, "project" | "git">) {
  const { t } = useI18n();
  const branch = props.git?.branch ?? null;
  const dirty = props.git?.dirty ?? 0;
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.git")}</h1>
      <Section>
        <ProjectTitle project={props.project}>
          {props.project !== null && branch !== null && (
            <span class="module-pill">
              <BranchIcon size={12} />
              {dirty > 0 ? `${branch} (${dirty})` : branch}
            </span>
          )}
        </ProjectTitle>
      </Section>
    </>
  );
}

export function IndexPage(props: Pick<SettingsPageProps, "project" | "projectFilesCount">) {
  const { t } = useI18n();
  return (
    <>
      <h1 class="settings-h1">{t("settings.nav.index")}</h1>
      <Section>
        {props.project === null ? (
          <ProjectTitle project={null} />
        ) : (
          <Row title={baseName(props.project)} desc={t("settings.indexedFiles", { count: props.projectFilesCount })} />
        )}
      </Section>
    </>
  );
}
