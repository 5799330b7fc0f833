// Holds the warning before a file, an executable or a download is opened, above
// the views that ask for it: a Markdown view that goes away (an activity group
// that closes by itself) does not take an open warning with it.
import { createContext, type ComponentChildren } from "preact";
import { useCallback, useContext, useRef, useState } from "preact/hooks";
import { openExternal, openPath } from "../shell/bridge";
import { errorText } from "../shell/error_text";
import type { LinkTarget } from "./links";
import { LinkWarningModal } from "./LinkWarningModal";

/** Asks before opening a target; relative paths open against `cwd`. */
export type AskToOpen = (target: LinkTarget, cwd: string | null) => void;

export const LinkWarningContext = createContext<AskToOpen | null>(null);

/** The nearest host's ask, or none when no view above holds one. */
export const useAskToOpen = () => useContext(LinkWarningContext);

type Pending = { target: LinkTarget; cwd: string | null };

export function LinkWarningHost({ children }: { children: ComponentChildren }) {
  const [pending, setPending] = useState<Pending | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const current = useRef(pending);
  current.current = pending;

  const ask = useCallback<AskToOpen>((target, cwd) => {
    setError(null);
    setPending({ target, cwd });
  }, []);
  const close = useCallback(() => setPending(null), []);
  const confirm = async () => {
    const asked = current.current;
    if (asked === null) return;
    setBusy(true);
    setError(null);
    try {
      if (asked.target.type === "url") await openExternal(asked.target.url);
      else await openPath(asked.target.path, asked.cwd);
      setPending(null);
    } catch (failure) {
      setError(errorText(failure));
    }
    setBusy(false);
  };

  return (
    <LinkWarningContext.Provider value={ask}>
      {children}
      {pending !== null && (
        <LinkWarningModal target={pending.target} busy={busy} error={error} onOpen={() => void confirm()} onClose={close} />
      )}
    </LinkWarningContext.Provider>
  );
}
