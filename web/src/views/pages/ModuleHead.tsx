import type { ComponentChildren } from "preact";
import { TrashIcon, type IconProps } from "../../appearance";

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
        <div class="module-eyebrow" style={{ display: "flex", alignItems: "center", gap: "6px" }}>
          <Icon size={13} />
          {props.label}
        </div>
        <h1>
          {props.label}
          {props.beta && <span class="beta-tag">{props.beta}</span>}
        </h1>
        <p class="module-desc">{props.description}</p>
      </div>
      {props.children !== undefined && <div style={{ marginLeft: "auto", display: "flex", gap: "8px" }}>{props.children}</div>}
    </div>
  );
}

/** The scrolling frame of a module page; its one child keeps the content's width. */
export function ModulePage(props: { children?: ComponentChildren }) {
  return (
    <div class="module-page">
      <div>{props.children}</div>
    </div>
  );
}

/** The trash button of a module card. */
export function DeleteButton(props: { label: string; onClick: () => void }) {
  return (
    <button type="button" class="icon-btn icon-btn-xs danger" style={{ marginLeft: "auto" }} aria-label={props.label} title={props.label} onClick={props.onClick}>
      <TrashIcon size={13} />
    </button>
  );
}
