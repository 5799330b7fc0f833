// A stand-in for the native bridge in tests: records every call, answers from
// a table, and lets a test emit events to the page's subscriptions.

export type Call = { command: string; args: Record<string, unknown> | undefined };
type Handler = (event: { event: string; payload: unknown }) => void;

export type FakeNative = {
  calls: Call[];
  answers: Map<string, (args: Record<string, unknown> | undefined) => unknown>;
  dialogAnswer: () => unknown;
  dialogOptions: unknown[];
  /** Native subscriptions still registered, by event name. */
  subscriptions: Map<string, Set<Handler>>;
  emit(event: string, payload: unknown): void;
  reset(): void;
};

export function createFakeNative(): FakeNative {
  const fake: FakeNative = {
    calls: [],
    answers: new Map(),
    dialogAnswer: () => null,
    dialogOptions: [],
    subscriptions: new Map(),
    emit(event, payload) {
      for (const handler of [...(fake.subscriptions.get(event) ?? [])]) handler({ event, payload });
    },
    reset() {
      fake.calls = [];
      fake.answers.clear();
      fake.dialogAnswer = () => null;
      fake.dialogOptions = [];
      fake.subscriptions.clear();
    },
  };
  return fake;
}

/** The three functions of the native module, working on `fake`. */
export function nativeModule(fake: FakeNative) {
  return {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      fake.calls.push({ command, args });
      const answer = fake.answers.get(command);
      return answer === undefined ? null : answer(args);
    },
    listen: async (event: string, handler: Handler) => {
      const set = fake.subscriptions.get(event) ?? new Set<Handler>();
      fake.subscriptions.set(event, set);
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
    openDialog: async (options: unknown) => {
      fake.dialogOptions.push(options);
      return fake.dialogAnswer();
    },
  };
}

/** The one fake that `vi.mock("../shell/native", ...)` factories hand out. */
export const sharedFake = createFakeNative();
