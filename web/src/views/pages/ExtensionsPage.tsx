import { ExtensionsIcon } from "../../appearance";
import { useI18n } from "../../i18n";
import { ModuleHead, ModulePage } from "./ModuleHead";
import type { AgentCapabilities, SlashCommand } from "./types";

export type ExtensionsPageProps = {
  project: string | null;
  planOn: boolean;
  busy: boolean;
  capabilities: AgentCapabilities | null;
  commands: readonly SlashCommand[];
  onRunCommand: (text: string) => void;
};

const SHELL_NAMES = { powershell: "PowerShell", bash: "bash" } as const;

export function ExtensionsPage(props: ExtensionsPageProps) {
  const { t } = useI18n();
  const caps = props.capabilities;
  const quick: [label: string, text: string][] = [
    [`/plan (${t(props.planOn ? "topbar.planOn" : "topbar.plan")})`, "/plan"],
    ["/compact", "/compact"],
    ["/usage", "/usage"],
    ["/help", "/help"],
  ];
  return (
    <ModulePage>
      <ModuleHead icon={ExtensionsIcon} label={t("sidebar.extensions")} description={t("modules.extensionsDesc")} />
      <div class="module-section-label">{t("modules.quickCommands")}</div>
      <div class="row">
        {quick.map(([label, text]) => (
          <button type="button" class="btn" key={text} disabled={props.project === null || props.busy} onClick={() => props.onRunCommand(text)}>
            {label}
          </button>
        ))}
      </div>
      {caps === null ? (
        <div class="module-empty-card" style={{ marginTop: "16px" }}>
          {t("extensions.notRunning")}
        </div>
      ) : (
        <>
          <p class="module-desc">{t("extensions.shell", { shell: SHELL_NAMES[caps.shell] ?? caps.shell, platform: caps.platform })}</p>
          <div class="module-section-label">{t("modules.activeTools")}</div>
          <div class="module-grid">
            {caps.tools.map((tool) => (
              <div class="module-card" key={tool.name}>
                <div class="module-card-top">
                  <span class="module-card-title">{tool.name}</span>
                  <span class={tool.active ? "module-pill module-pill-ok" : "module-pill"}>{t(tool.active ? "extensions.active" : "extensions.off")}</span>
                </div>
                <div class="module-desc">{tool.description}</div>
              </div>
            ))}
          </div>
          <div class="module-section-label">{t("extensions.mcpTitle")}</div>
          {caps.mcp.length === 0 ? (
            <div class="module-empty-card">{t("extensions.mcpNone")}</div>
          ) : (
            <div class="module-grid">
              {caps.mcp.map((server) => {
                const connected = server.status === "connected";
                return (
                  <div class="module-card" key={server.name}>
                    <div class="module-card-top">
                      <span class="module-card-title">{server.name}</span>
                      <span class={connected ? "module-pill module-pill-ok" : "module-pill"}>
                        {connected ? t("extensions.mcpTools", { count: server.tools }) : t("extensions.mcpConnecting")}
                      </span>
                    </div>
                  </div>
                );
              })}
            </div>
          )}
          <div class="module-section-label">{t("extensions.commandsTitle")}</div>
          {props.commands.length === 0 ? (
            <div class="module-empty-card">{t("extensions.commandsNone")}</div>
          ) : (
            <div class="module-grid">
              {props.commands.map((command) => (
                <div class="module-card" key={command.name}>
                  <div class="module-card-top">
                    <span class="module-card-title">/{command.name}</span>
                    <span class="module-pill">{command.source}</span>
                  </div>
                  <div class="module-desc">{command.description}</div>
                </div>
              ))}
            </div>
          )}
        </>
      )}
    </ModulePage>
  );
}
