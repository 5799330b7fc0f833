// The workspace hooks wired as the shell wires them, over a fake agent, for
// tests of the steps that reach across areas.
import { renderHook } from "@testing-library/preact";
import type { KeyValueStore } from "../../../appearance/storage";
import { translate } from "../../../i18n/translate";
import { createRuntimeStore, dispatchToRuntime, type AgentRuntime } from "../../../runtime";
import { createFakeAgent, LATEST, recordingHost } from "../../../runtime/testing/fake_agent";
import { useConversations } from "../useConversations";
import { useModes } from "../useModes";
import { useNavigation } from "../useNavigation";
import { useProject } from "../useProject";
import { useReopen } from "../useReopen";
import { useSessions } from "../useSessions";

export const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);

/**
 * Without a project; draws happen when the test asks for them (`view.rerender()`). With `reopenFrom`
 * the workspace keeps its record of what is open there and reopens what it finds at start.
 */
export function mountWorkspace(recent: readonly string[] = ["/p"], reopenFrom?: KeyValueStore) {
  const agent = createFakeAgent();
  const host = recordingHost();
  const store = createRuntimeStore(host, { ...LATEST, project: null }, agent.native);
  const latest = () => store.latest;
  const view = renderHook(() => {
    const project = useProject(recent, latest);
    const modes = useModes("ask", latest);
    const navigation = useNavigation(store);
    const conversations = useConversations(store, project, navigation, modes, "Choose a project folder");
    const sessions = useSessions(store, project, conversations, en, navigation.forgetSession);
    if (reopenFrom) useReopen(store, project, conversations, en("workspace.pageReloaded"), reopenFrom);
    return { project, modes, navigation, conversations, sessions };
  });
  return { agent, host, store, view, hooks: () => view.result.current };
}

/** Feeds agent records to a runtime as its agent would. */
export function feed(store: Parameters<typeof dispatchToRuntime>[0], runtime: AgentRuntime, ...records: Record<string, unknown>[]) {
  for (const rec of records) dispatchToRuntime(store, runtime, { type: "record", rec });
}

export const userMessage = (text: string) => ({ type: "message_start", message: { role: "user", content: text, timestamp: 1 } });
