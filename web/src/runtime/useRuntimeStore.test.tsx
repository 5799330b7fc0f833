import { cleanup, render } from "@testing-library/preact";
import { afterEach, expect, it } from "vitest";
import { createFakeAgent, LATEST, recordingHost, settle } from "./testing/fake_agent";
import type { RuntimeStore } from "./registry";
import { createRuntime, startRuntime } from "./store";
import { useRuntimeStore } from "./useRuntimeStore";
import type { LatestValues } from "./types";

afterEach(cleanup);

it("keeps one store per mounted shell, refreshes the latest values and stops every agent at unmount", async () => {
  const agent = createFakeAgent();
  const seen: RuntimeStore[] = [];
  function Shell({ latest }: { latest: LatestValues }) {
    seen.push(useRuntimeStore(recordingHost(), latest, agent.native).store);
    return null;
  }
  const view = render(<Shell latest={LATEST} />);
  const store = seen[0] as RuntimeStore;
  await startRuntime(store, createRuntime(store, "/p"));
  await startRuntime(store, createRuntime(store, "/q"));
  view.rerender(<Shell latest={{ ...LATEST, language: "tr", workspaceMode: "cowork" }} />);
  expect(seen[1]).toBe(store);
  expect(store.latest).toMatchObject({ language: "tr", workspaceMode: "cowork" });
  view.unmount();
  await settle();
  expect(agent.stops.sort()).toEqual(["rt1", "rt2"]);
  expect(store.runtimes.size).toBe(0);
});
