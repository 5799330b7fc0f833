import type { AgentCapabilities } from "../../chat/types";

export type StartPromptOptions = { cowork?: boolean; plan?: boolean };
/** Resolves to false when the prompt did not reach the agent (the page then gives its text back). */
export type StartPrompt = (text: string, options: StartPromptOptions) => void | Promise<boolean | void>;

/** A slash command of the shown conversation, as the agent lists it. */
export type SlashCommand = { name: string; description: string; source: string };

export type { AgentCapabilities };
