import type { WidgetSpec } from "../../chat/types";

export type ExtensionWidgetsProps = {
  widgets: Readonly<Record<string, WidgetSpec>>;
  placement: "above" | "below";
};

/** The text widgets an agent extension places above or below the composer. */
export function ExtensionWidgets({ widgets, placement }: ExtensionWidgetsProps) {
  const shown = Object.entries(widgets).filter(([, spec]) => spec.placement === placement);
  if (shown.length === 0) return null;
  return (
    <div class="ext-widgets">
      {shown.map(([key, spec]) => (
        <pre class="ext-widget" key={key}>
          {spec.lines.join("\n")}
        </pre>
      ))}
    </div>
  );
}
