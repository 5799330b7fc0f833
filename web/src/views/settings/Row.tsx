import type { ComponentChildren } from "preact";

/** One row of a settings card: a title, an optional description, and its control. */
export function Row(props: { title: ComponentChildren; desc?: ComponentChildren; column?: boolean; children?: ComponentChildren }) {
  const info = (
    <div class="settings-row-info">
      <div class="settings-row-title">{props.title}</div>
      {props.desc !== undefined && <div class="settings-row-desc">{props.desc}</div>}
    </div>
  );
  if (props.column) {
    return (
      <div class="settings-row settings-row-col">
        <div class="settings-row-top">{info}</div>
        {props.children}
      </div>
    );
  }
  return (
    <div class="settings-row">
      {info}
      {props.children}
    </div>
  );
}

export function Section(props: { title?: string; children?: ComponentChildren }) {
  return (
    <div class="settings-section">
      {props.title !== undefined && <h2 class="settings-h2">{props.title}</h2>}
      <div class="settings-card">{props.children}</div>
    </div>
  );
}

/** A select of fixed values with their labels. */
export function Choice<T extends string>(props: {
  value: string;
  options: readonly (readonly [T, string])[];
  label: string;
  disabled?: boolean;
  onChange: (value: T) => void;
}) {
  return (
    <select
      class="field settings-select"
      aria-label={props.label}
      value={props.value}
      disabled={props.disabled}
      onChange={(e) => {
        const picked = props.options.find(([v]) => v === e.currentTarget.value);
        if (picked) props.onChange(picked[0]);
      }}
    >
      {props.options.map(([value, label]) => (
        <option value={value} key={value}>
          {label}
        </option>
      ))}
    </select>
  );
}
