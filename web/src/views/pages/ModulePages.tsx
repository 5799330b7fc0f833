// The module pages the main column shows in place of the conversation.
import type { Automation, Site } from "../../appearance";
import type { SessionSummary } from "../../shell/bridge";
import { AutomationsPage } from "./AutomationsPage";
import { DiscussionPage } from "./DiscussionPage";
import { ExtensionsPage } from "./ExtensionsPage";
import { ProjectsPage } from "./ProjectsPage";
import { SitesPage } from "./SitesPage";
import type { AgentCapabilities, SlashCommand, StartPrompt } from "./types";

export type ModuleSection = "projects" | "discussion" | "sites" | "automations" | "extensions";

export type ModulePagesProps = {
  section: ModuleSection;
  project: string | null;
  /** The open project's branch, or null. */
  git: string | null;
  recent: readonly string[];
  sessions: readonly SessionSummary[];
  planOn: boolean;
  busy: boolean;
  sites: readonly Site[];
  automations: readonly Automation[];
  capabilities: AgentCapabilities | null;
  commands: readonly SlashCommand[];
  onOpenFolder: () => void;
  onSelectProject: (folder: string) => void;
  onOpenSession: (session: SessionSummary) => void;
  onStartPrompt: StartPrompt;
  onSaveSites: (sites: Site[]) => void;
  onSaveAutomations: (automations: Automation[]) => void;
  onOpenSite: (url: string) => void;
  onRunCommand: (text: string) => void;
  onTogglePlan: () => void;
};

export function ModulePages(props: ModulePagesProps) {
  switch (props.section) {
    case "projects":
      return <ProjectsPage {...props} />;
    case "discussion":
      return <DiscussionPage {...props} />;
    case "sites":
      return <SitesPage {...props} />;
    case "automations":
      return <AutomationsPage {...props} />;
    case "extensions":
      return <ExtensionsPage {...props} />;
  }
}
