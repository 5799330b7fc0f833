// What one record of the sign-in process does to the screen.

export type SignInState =
  | { name: "idle" }
  | { name: "starting" }
  | { name: "waiting"; code: string; url: string }
  | { name: "error"; message: string };

export type SignInStep = {
  /** The next state, or null to keep the current one. */
  state: SignInState | null;
  settled: boolean;
  /** Open this address in the browser. */
  open?: string;
  done?: boolean;
};

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** `failedText` is the text shown when the process ends without a verdict. */
export function signInStep(record: unknown, settled: boolean, failedText: string): SignInStep {
  const r = typeof record === "object" && record !== null ? (record as Record<string, unknown>) : {};
  switch (r.event) {
    case "code": {
      const url = text(r.url);
      return { state: { name: "waiting", code: text(r.user_code), url }, settled, open: url };
    }
    case "done":
      return { state: null, settled: true, done: true };
    case "error":
      return {
        state: r.reason === "cancelled" ? { name: "idle" } : { name: "error", message: text(r.message) },
        settled: true,
      };
    default:
      if (settled) return { state: null, settled };
      return { state: { name: "error", message: failedText }, settled: true };
  }
}

// One counter for the page's whole life, so records of older attempts never match.
let generation = 0;
export const nextSignInGeneration = (): number => ++generation;
