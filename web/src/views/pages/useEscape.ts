import { useEffect, useRef } from "preact/hooks";

// The open layers (pages and modals with an Escape), the last opened on top.
const layers: symbol[] = [];

/** Whether a layer with an Escape is open (window-wide shortcuts leave it alone). */
export const anyLayerOpen = () => layers.length > 0;

/** Calls the latest handler on Escape while the view is shown and no layer opened later lies over it. */
export function useEscape(handler: () => void) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const layer = Symbol("layer");
    layers.push(layer);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || layers[layers.length - 1] !== layer) return;
      event.preventDefault();
      latest.current();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      layers.splice(layers.indexOf(layer), 1);
    };
  }, []);
}
