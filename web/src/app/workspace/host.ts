// What the runtimes call on the shell. They hold one host for the store's
// life; its members forward to those of the latest draw.
import { useRef } from "preact/hooks";
import type { RuntimeHost } from "../../runtime";

export function useForwardingHost(): { host: RuntimeHost; bind(current: RuntimeHost): void } {
  const current = useRef<RuntimeHost | null>(null);
  const at = () => current.current!;
  const host = useRef<RuntimeHost>({
    draw: () => at().draw(),
    refreshUsage: () => at().refreshUsage(),
    refreshMemory: () => at().refreshMemory(),
    refreshSessions: (folder) => at().refreshSessions(folder),
    refreshGitAndFiles: (folder) => at().refreshGitAndFiles(folder),
    openBrowserPage: (path) => at().openBrowserPage(path),
    navigateBrowser: (url) => at().navigateBrowser(url),
    pushChatHistory: (path) => at().pushChatHistory(path),
    conversationTitle: (runtime) => at().conversationTitle(runtime),
    permissionModeChanged: (mode) => at().permissionModeChanged(mode),
    reuse: (text, images) => at().reuse(text, images),
    onLanguage: (code) => at().onLanguage(code),
    onSignedOut: () => at().onSignedOut(),
  }).current;
  return {
    host,
    bind: (members) => {
      current.current = members;
    },
  };
}
