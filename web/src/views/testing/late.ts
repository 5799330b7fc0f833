// Fakes that answer the way the native side does: a few milliseconds later, never at once.

export const LATE_MS = 5;

/** Resolves with the value after a short delay. */
export const late = <T>(value: T, ms = LATE_MS): Promise<T> => new Promise((resolve) => setTimeout(() => resolve(value), ms));

/** A promise that a test settles itself, to choose the order in which answers arrive. */
export function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void } {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
