import type { ComponentChildren } from "preact";
import type { IconProps } from "../../appearance";

/** The head every module page shares: an eyebrow, the heading and a description. */
export function ModuleHead(props: {
  icon: (p: IconProps) => preact.JSX.Element;
  label: string;
  beta?: string;
  description: string;
  children?: ComponentChildren;
}) {
  const Icon = props.icon;
  return (
    <div class="module-head">
      <div>
        <div class="module-eyebrow">
          <Icon size={13} />
          {props.label}
        </div>
        <h1>
          {props.label}
          {props.beta && <span class="beta-tag">{props.beta}</span>}
        </h1>
        <p class="module-desc">{props.description}</p>
      </div>
      {props.children}
    </div>
  );
}
