// The workspace shell's hold on its runtimes: one store per mounted shell.
import { useEffect, useMemo, useRef } from "preact/hooks";
import { conversationActions, type ConversationActions } from "./actions";
import type { RuntimeStore } from "./registry";
import { createRuntimeStore, disposeAllRuntimes, DEFAULT_NATIVE } from "./store";
import type { LatestValues, RuntimeHost, RuntimeNative } from "./types";

/**
 * Call on every draw with the shell's current host callbacks and latest
 * values: both are refreshed in place, so every asynchronous step reads the
 * newest ones. At unmount every timer is cleared and every agent stopped.
 */
export function useRuntimeStore(
  host: RuntimeHost,
  latest: LatestValues,
  native: RuntimeNative = DEFAULT_NATIVE,
): { store: RuntimeStore; actions: ConversationActions } {
  const ref = useRef<RuntimeStore | null>(null);
  if (ref.current === null) ref.current = createRuntimeStore(host, latest, native);
  const store = ref.current;
  store.host = host;
  Object.assign(store.latest, latest);
  const actions = useMemo(() => conversationActions(store), [store]);
  useEffect(
    () => () => {
      void disposeAllRuntimes(store);
    },
    [store],
  );
  return { store, actions };
}
