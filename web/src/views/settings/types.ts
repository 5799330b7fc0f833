import type { Theme, UiPrefs } from "../../appearance";
import type { ModelInfo, UsageInfo } from "../../shared";
import type { GitInfo } from "../../shell/bridge";
import type { MemoryState } from "../memory/state";
import type { SettingsTab, TextRef } from "./settings";

/** What the settings need of the update flow: its described state and its check. */
export type SettingsUpdater = { status: TextRef; checking: boolean; canCheck: boolean; onCheck: () => void };

export type SettingsPageProps = {
  version: string;
  updater: SettingsUpdater;
  agentDir: string | null;
  webUrl: string;
  usage: UsageInfo | null;
  project: string | null;
  git: GitInfo | null;
  projectFilesCount: number;
  memory: MemoryState | null;
  initialTab?: SettingsTab | null;
  models: readonly ModelInfo[];
  model: Pick<ModelInfo, "provider" | "id"> | null;
  mode: string;
  thinkingLevel: string | null;
  thinkingLevels: readonly string[];
  theme: Theme;
  uiPrefs: UiPrefs;
  onTheme: (theme: Theme) => void;
  onUiPrefs: (part: Partial<UiPrefs>) => void;
  onLanguage: (tag: string) => void;
  onMode: (mode: string) => void;
  onModel: (model: ModelInfo) => void;
  onThinkingLevel: (level: string) => void;
  /** A memory request; the settings wait for its answer before they send the next one. */
  onMemory: (verb: string, payload: Record<string, unknown>) => unknown;
  onOpenMemory: () => void;
  onProvidersChanged: () => void;
  onSignOut: () => void;
  onClose: () => void;
  /** Opens an address with the system opener; the bridge's, errors ignored, by default. */
  onOpenExternal?: (url: string) => void;
  /** Stands in for the own-key requests in tests. */
  providers?: import("./ProvidersSection").ProvidersDeps;
};

/** The title-bar handlers and window buttons of the app's frame, handed in by the shell. */
export type SettingsFrame = {
  dragRegion?: { onMouseDown?: (event: MouseEvent) => void; onDblClick?: (event: MouseEvent) => void };
  windowControls?: preact.ComponentChildren;
};
