// Which conversation is shown: activating a runtime, and the conversation a
// folder, "New chat", a saved session or a page's prompt leads to.
import {
  activeRuntime,
  createRuntime,
  isPlanMode,
  sendPrompt,
  setActiveRuntime,
  startEnded,
  startRuntime,
  type AgentRuntime,
  type RuntimeStore,
} from "../../runtime";
import * as bridge from "../../shell/bridge";
import type { StartPromptOptions } from "../../views/pages/types";
import { findReusableDraft, runtimeToShow } from "./conversations";
import type { Modes } from "./useModes";
import type { Navigation } from "./useNavigation";
import type { Project } from "./useProject";

const ignore = () => undefined;

export type Conversations = {
  activateRuntime(runtime: AgentRuntime): void;
  /** Creates a runtime of the folder and shows it; it is not started. */
  startNew(folder: string, sessionFile?: string): AgentRuntime;
  openProject(folder: string): void;
  newChat(): void;
  newSessionIn(folder: string): void;
  openSession(path: string, withHistory: boolean): Promise<void>;
  /** The folder picker; a cancel or a failure gives null. */
  pickFolder(): Promise<string | null>;
  openFolder(): Promise<void>;
  /** False when the prompt did not reach the agent (the caller gives its text back). */
  startPrompt(text: string, options: StartPromptOptions): Promise<boolean>;
};

export function useConversations(
  store: RuntimeStore,
  project: Project,
  navigation: Pick<Navigation, "show" | "push">,
  modes: Pick<Modes, "setWorkspaceMode">,
  chooseFolderTitle: string,
): Conversations {
  const runtimes = () => store.runtimes.values();
  const showChat = () => navigation.show("chat");

  const activateRuntime = (runtime: AgentRuntime) => {
    if (runtime.project !== store.latest.project) project.open(runtime.project);
    showChat();
    setActiveRuntime(store, runtime);
  };
  const startNew = (folder: string, sessionFile?: string) => {
    const runtime = createRuntime(store, folder, sessionFile);
    activateRuntime(runtime);
    return runtime;
  };
  const openProject = (folder: string) => {
    showChat();
    project.remember(folder);
    if (folder !== store.latest.project) project.open(folder);
    else if (activeRuntime(store)?.project === folder) return activateRuntime(activeRuntime(store)!);
    const found = runtimeToShow(runtimes(), folder);
    if (found) return activateRuntime(found);
    void startRuntime(store, startNew(folder));
  };
  const newChat = () => {
    showChat();
    const folder = store.latest.project;
    if (folder === null) return;
    const reusable = findReusableDraft(runtimes(), folder);
    if (reusable) return activateRuntime(reusable);
    void startRuntime(store, startNew(folder));
  };
  const newSessionIn = (folder: string) => {
    if (folder !== store.latest.project) {
      openProject(folder);
      // Opening a folder without conversations already started a fresh one: do not start a second.
      const shown = activeRuntime(store);
      if (shown !== undefined && shown.project === folder && shown.draft && shown.chat.items.length === 0) return;
    }
    newChat();
  };
  const openSession = async (path: string, withHistory: boolean) => {
    showChat();
    const holder = [...runtimes()].find((r) => r.sessionFile === path);
    if (holder) {
      activateRuntime(holder);
      if (withHistory) navigation.push({ section: "chat", sessionPath: path });
      return;
    }
    const folder = store.latest.project;
    if (folder === null) return;
    let runtime = findReusableDraft(runtimes(), folder);
    if (runtime) {
      runtime.sessionFile = path;
      runtime.draft = false;
      activateRuntime(runtime);
    } else runtime = startNew(folder, path);
    // Recorded now: whatever the user opens while the agent starts comes after it.
    if (withHistory) navigation.push({ section: "chat", sessionPath: path });
    await startRuntime(store, runtime, path);
  };
  const pickFolder = async (): Promise<string | null> => bridge.pickFolder(chooseFolderTitle).catch(() => null);
  const openFolder = async () => {
    const folder = await pickFolder();
    if (folder) openProject(folder);
  };
  const startPrompt = async (text: string, options: StartPromptOptions) => {
    if (options.cowork) modes.setWorkspaceMode("cowork");
    // The page stays until a folder is known: without one the text stays where it was typed.
    const folder = store.latest.project ?? project.recent[0] ?? (await pickFolder());
    if (!folder) return false;
    showChat();
    if (store.latest.project === null) openProject(folder);
    let runtime = activeRuntime(store);
    if (runtime === undefined || runtime.project !== folder) {
      openProject(folder);
      runtime = activeRuntime(store);
    }
    if (runtime === undefined) return false;
    // A conversation opened just now (or still starting) takes messages only once its agent runs;
    // a start that fails shows its reason in the conversation and the text goes back.
    await startEnded(runtime);
    // The chat section shows the crash or the notice; the text waits in the composer.
    const handBack = () => {
      store.host.reuse(text);
      return false;
    };
    if (runtime.crashed !== null || store.runtimes.get(runtime.id) !== runtime) return handBack();
    if (options.plan && !isPlanMode(runtime.chat)) {
      await runtime.client.call({ type: "prompt", message: "/plan" }).catch(ignore);
    }
    return (await sendPrompt(store, runtime, text)) || handBack();
  };

  return { activateRuntime, startNew, openProject, newChat, newSessionIn, openSession, pickFolder, openFolder, startPrompt };
}
