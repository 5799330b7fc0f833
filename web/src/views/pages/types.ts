import type { AgentCapabilities } from "../../chat/types";

export type StartPromptOptions = { cowork?: boolean; plan?: boolean };
export type StartPrompt = (text: string, options: StartPromptOptions) => void;

/** A slash command of the shown conversation, as the agent lists it. */
export type SlashCommand = { name: string; description: string; source: string };

export type { AgentCapabilities };
