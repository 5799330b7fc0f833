// The account's usage limits: asked at mount, every 90 s and after every run;
// a "not_signed_in" answer leaves for the sign-in screen.
import { useEffect, useRef, useState } from "preact/hooks";
import type { LatestValues } from "../../runtime";
import * as bridge from "../../shell/bridge";
import type { UsageInfo } from "../../shared/usage";

export const USAGE_REFRESH_MS = 90_000;

export function useUsage(latest: () => LatestValues, onSignedOut: () => void): { usage: UsageInfo | null; refresh(): void } {
  const [usage, setUsage] = useState<UsageInfo | null>(null);
  const refresh = () => {
    bridge.fetchUsage(latest().language).then(
      (answer) => {
        const value = answer as UsageInfo | null;
        if (typeof value !== "object" || value === null) return setUsage(null);
        if (value.error) {
          if (value.error.code === "not_signed_in") onSignedOut();
          else setUsage(null);
          return;
        }
        setUsage(value);
      },
      () => setUsage(null),
    );
  };
  // The timer is set once; it calls the refresh of the latest draw.
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  useEffect(() => {
    refreshRef.current();
    const timer = setInterval(() => refreshRef.current(), USAGE_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  return { usage, refresh };
}
