// Lets one request of a group run at a time: a second click while the first is under way is
// ignored, so a quick double click cannot store a note twice or clear twice.
import { useEffect, useRef, useState } from "preact/hooks";

export type OneAtATime = {
  busy: boolean;
  /** Runs the task unless another one runs; answers the task's result, or `skipped` when it was refused. */
  run: <T>(task: () => T | Promise<T>, skipped: T) => Promise<T>;
};

export function useOneAtATime(): OneAtATime {
  const running = useRef(false);
  const alive = useRef(true);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const run = async <T,>(task: () => T | Promise<T>, skipped: T): Promise<T> => {
    if (running.current) return skipped;
    const answer = task();
    // A task that answers at once holds nothing up.
    if (!(answer instanceof Promise)) return answer;
    running.current = true;
    setBusy(true);
    try {
      return await answer;
    } finally {
      running.current = false;
      if (alive.current) setBusy(false);
    }
  };
  return { busy, run };
}
