// A destructive button that needs a second click: the first click arms it for
// a short while, a click while armed confirms. One use holds one armed id.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

export const CONFIRM_WINDOW_MS = 3500;

export type TwoClickConfirm = {
  armed: string | null;
  /** True when `id` was armed (and is now disarmed); otherwise arms it and answers false. */
  confirm: (id: string) => boolean;
};

export function useTwoClickConfirm(windowMs: number = CONFIRM_WINDOW_MS): TwoClickConfirm {
  const [armed, setArmed] = useState<string | null>(null);
  const armedRef = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const set = (id: string | null) => {
    armedRef.current = id;
    setArmed(id);
  };

  useEffect(() => clearTimer, []);

  const confirm = useCallback(
    (id: string) => {
      clearTimer();
      if (armedRef.current === id) {
        set(null);
        return true;
      }
      set(id);
      timer.current = setTimeout(() => {
        timer.current = null;
        set(null);
      }, windowMs);
      return false;
    },
    [windowMs],
  );

  return { armed, confirm };
}
