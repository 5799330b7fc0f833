import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { DialogRequest } from "../../chat/types";
import type { DialogAnswer } from "./dialogs";

/** What the message list hands down to the views nested in it. */
export interface ConversationContextValue {
  toolDialogs: ReadonlyMap<string, readonly DialogRequest[]>;
  firstDialogId: string | null;
  onAnswer: (dialogId: string, answer: DialogAnswer) => void;
  onOpenBrowser: (addressOrPath: string) => void;
  /** A nested view grew by itself (without a draw of the list), so the list can follow its end. */
  onGrown?: () => void;
}

const NONE: ConversationContextValue = {
  toolDialogs: new Map(),
  firstDialogId: null,
  onAnswer: () => {},
  onOpenBrowser: () => {},
};

export const ConversationContext = createContext<ConversationContextValue>(NONE);
export const useConversation = () => useContext(ConversationContext);

/**
 * Whether a message may be branched from now. It flips on every message as a run starts and
 * ends, so it reaches the branch buttons alone rather than through each message's props.
 */
export const CanBranchContext = createContext(false);
