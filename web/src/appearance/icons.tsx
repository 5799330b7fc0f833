import type { ComponentChildren } from "preact";

export interface IconProps {
  size?: number;
  class?: string;
}

interface IconBaseProps extends IconProps {
  strokeWidth?: number;
  children?: ComponentChildren;
}

/** The shared frame of the line icons: a 24-unit view, stroked in the current text colour. */
export function IconBase({ size = 16, class: className, strokeWidth = 1.7, children }: IconBaseProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
      class={className}
    >
      {children}
    </svg>
  );
}

/** The frame of the two dot icons: a 16-unit view with filled dots. */
function DotsBase({ size = 16, class: className, children }: IconProps & { children?: ComponentChildren }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="currentColor" aria-hidden="true" focusable="false" class={className}>
      {children}
    </svg>
  );
}

const line = (paths: ComponentChildren, strokeWidth?: number) =>
  function Icon(props: IconProps) {
    return (
      <IconBase {...props} strokeWidth={strokeWidth}>
        {paths}
      </IconBase>
    );
  };

export const SidebarIcon = line(<><rect x="3" y="4" width="18" height="16" rx="3" /><path d="M9 4v16" /></>);
export const PanelRightIcon = line(<><rect x="3" y="4" width="18" height="16" rx="3" /><path d="M15 4v16" /></>);
export const ArrowLeftIcon = line(<path d="M19 12H5m6-6-6 6 6 6" />);
export const ArrowRightIcon = line(<path d="M5 12h14m-6-6 6 6-6 6" />);
export const ArrowUpIcon = line(<path d="M12 19V5m-6 6 6-6 6 6" />, 2);
export const ArrowDownIcon = line(<path d="M12 5v14m6-6-6 6-6-6" />, 1.9);
export const ChevronDownIcon = line(<path d="m6 9 6 6 6-6" />);
export const ChevronRightIcon = line(<path d="m9 6 6 6-6 6" />);
export const PlusIcon = line(<path d="M12 5v14M5 12h14" />);
export const CloseIcon = line(<path d="M6 6l12 12M18 6 6 18" />);
export const MinimizeIcon = line(<path d="M5 12h14" />, 1.6);
export const MaximizeIcon = line(<rect x="5" y="5" width="14" height="14" rx="1.5" />, 1.6);
export const RestoreIcon = line(<><rect x="5" y="8" width="11" height="11" rx="1.5" /><path d="M8 8V6.5A1.5 1.5 0 0 1 9.5 5h8A1.5 1.5 0 0 1 19 6.5v8a1.5 1.5 0 0 1-1.5 1.5H16" /></>, 1.6);
export const SearchIcon = line(<><circle cx="11" cy="11" r="6.5" /><path d="m20 20-4.2-4.2" /></>);
export const SettingsIcon = line(
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
  </>,
);
export const GaugeIcon = line(<><path d="M4.5 18a9 9 0 1 1 15 0" /><path d="m12 14 4-5" /><circle cx="12" cy="14" r="1.2" /></>);
export const NewTaskIcon = line(<><path d="M20 12.5A8 8 0 1 1 11.5 4" /><path d="M17.5 3.5a2.1 2.1 0 0 1 3 3L13 14l-4 1 1-4z" /></>);
export const ProjectsIcon = line(<><rect x="3" y="4" width="18" height="16" rx="2.5" /><path d="M3 9h18M10 9v11" /></>);
export const DiscussionIcon = line(
  <>
    <path d="M14 9.5V5.5A1.5 1.5 0 0 0 12.5 4h-8A1.5 1.5 0 0 0 3 5.5v6A1.5 1.5 0 0 0 4.5 13H6v3l3-3" />
    <path d="M10 12.5A1.5 1.5 0 0 1 11.5 11h8a1.5 1.5 0 0 1 1.5 1.5v5a1.5 1.5 0 0 1-1.5 1.5H18v2.5L15 19h-3.5a1.5 1.5 0 0 1-1.5-1.5z" />
  </>,
);
export const MemoryIcon = line(
  <>
    <rect x="6" y="6" width="12" height="12" rx="2" />
    <rect x="9.5" y="9.5" width="5" height="5" rx="1" />
    <path d="M9 3v3M15 3v3M9 18v3M15 18v3M3 9h3M3 15h3M18 9h3M18 15h3" />
  </>,
);
export const SitesIcon = line(<><rect x="3" y="4" width="18" height="16" rx="2.5" /><path d="M3 9h18" /><path d="M6.5 6.5h.01M9 6.5h.01" /></>);
export const AutomationsIcon = line(
  <>
    <path d="M20 11V6.5A1.5 1.5 0 0 0 18.5 5h-13A1.5 1.5 0 0 0 4 6.5v12A1.5 1.5 0 0 0 5.5 20H11" />
    <path d="M4 9.5h16M8.5 3v4M15.5 3v4" />
    <circle cx="17" cy="17" r="4" />
    <path d="M17 15.2V17l1.2 1" />
  </>,
);
export const ExtensionsIcon = line(
  <>
    <rect x="4" y="4" width="6.5" height="6.5" rx="1.5" />
    <rect x="13.5" y="4" width="6.5" height="6.5" rx="1.5" />
    <rect x="4" y="13.5" width="6.5" height="6.5" rx="1.5" />
    <rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.5" />
  </>,
);
export const CodeWindowIcon = line(<><rect x="3" y="4" width="18" height="16" rx="2.5" /><path d="m10 10-2.5 2.5L10 15M14 10l2.5 2.5L14 15" /></>);
export const CoworkIcon = line(
  <>
    <circle cx="8.5" cy="8" r="3" />
    <path d="M3 19a5.5 5.5 0 0 1 11 0" />
    <circle cx="16" cy="9.5" r="2.5" />
    <path d="M15 14.2A4.5 4.5 0 0 1 21 18.5" />
    <path d="M19 2.5v3M17.5 4h3" />
  </>,
);
export const CompassIcon = line(<><circle cx="12" cy="12" r="9" /><path d="m15.5 8.5-2 5-5 2 2-5z" /></>);
export const SparkleIcon = line(
  <>
    <path d="M11 3.5 12.8 9l5.7 1.9-5.7 1.9L11 18.5l-1.8-5.7L3.5 11l5.7-1.9z" />
    <path d="M19 15v5M16.5 17.5h5" />
  </>,
);
export const FolderIcon = line(<path d="M3.5 7A1.5 1.5 0 0 1 5 5.5h4l2 2h8A1.5 1.5 0 0 1 20.5 9v8.5A1.5 1.5 0 0 1 19 19H5a1.5 1.5 0 0 1-1.5-1.5z" />);
export const FolderOpenIcon = line(
  <>
    <path d="M3.5 17.5V7A1.5 1.5 0 0 1 5 5.5h4l2 2h6.5A1.5 1.5 0 0 1 19 9v1.5" />
    <path d="M3.5 17.5 6 11.5a1.5 1.5 0 0 1 1.4-1H20a1 1 0 0 1 .9 1.4l-2.3 6.1a1.5 1.5 0 0 1-1.4 1H5a1.5 1.5 0 0 1-1.5-1.5z" />
  </>,
);
export const BranchIcon = line(
  <>
    <circle cx="6.5" cy="5.5" r="2" />
    <circle cx="6.5" cy="18.5" r="2" />
    <circle cx="17.5" cy="7.5" r="2" />
    <path d="M6.5 7.5v9M17.5 9.5c0 4-4 4-9.5 7" />
  </>,
);
export const CommitIcon = line(<><circle cx="12" cy="12" r="3.5" /><path d="M3 12h5.5M15.5 12H21" /></>);
export const TerminalIcon = line(<><rect x="3" y="4" width="18" height="16" rx="2.5" /><path d="m7.5 9.5 3 2.5-3 2.5M12.5 15h4" /></>);
export const MoreIcon = line(<><circle cx="5.5" cy="12" r=".9" /><circle cx="12" cy="12" r=".9" /><circle cx="18.5" cy="12" r=".9" /></>, 2.2);
export const StopIcon = (props: IconProps) => (
  <IconBase {...props}>
    <rect x="7" y="7" width="10" height="10" rx="2" fill="currentColor" stroke="none" />
  </IconBase>
);
export const PlayIcon = (props: IconProps) => (
  <IconBase {...props}>
    <path d="M8 5.5v13a.8.8 0 0 0 1.2.7l10-6.5a.8.8 0 0 0 0-1.4l-10-6.5A.8.8 0 0 0 8 5.5z" fill="currentColor" stroke="none" />
  </IconBase>
);
export const TrashIcon = line(<><path d="M4 7h16M9.5 7V5a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2" /><path d="M6.5 7l.8 11.6A1.5 1.5 0 0 0 8.8 20h6.4a1.5 1.5 0 0 0 1.5-1.4L17.5 7M10 11v5M14 11v5" /></>);
export const CopyIcon = line(<><rect x="8.5" y="8.5" width="11.5" height="11.5" rx="2" /><path d="M15.5 8.5V5.5A1.5 1.5 0 0 0 14 4H5.5A1.5 1.5 0 0 0 4 5.5V14a1.5 1.5 0 0 0 1.5 1.5h3" /></>);
export const CheckIcon = line(<path d="m5 12.5 4.5 4.5L19 7.5" />);
export const CheckCircleIcon = line(<><circle cx="12" cy="12" r="9" /><path d="m8 12.5 2.8 2.8L16 10" /></>);
export const ErrorCircleIcon = line(<><circle cx="12" cy="12" r="9" /><path d="m9 9 6 6M15 9l-6 6" /></>);
export const WarningIcon = line(<><path d="M10.3 4.2 2.8 17.5A2 2 0 0 0 4.5 20.5h15a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0z" /><path d="M12 9.5v4M12 17h.01" /></>);
export const QuestionIcon = line(<><circle cx="12" cy="12" r="9" /><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.3M12 17h.01" /></>);
export const HandIcon = line(
  <path d="M8 12V6a1.5 1.5 0 0 1 3 0v5M11 11V4.5a1.5 1.5 0 0 1 3 0V11M14 11V6a1.5 1.5 0 0 1 3 0v7a7 7 0 0 1-7 7h-.5a6 6 0 0 1-4.6-2.2L3.3 15.4a1.5 1.5 0 0 1 2.3-1.9L8 16V12" />,
);
export const ShieldIcon = line(<path d="M12 3 5 6v5.5c0 4.3 2.9 8 7 9.5 4.1-1.5 7-5.2 7-9.5V6z" />);
export const PluginIcon = line(
  <path d="M9 4.5a2 2 0 0 1 4 0V6h3.5A1.5 1.5 0 0 1 18 7.5V11h1.5a2 2 0 0 1 0 4H18v3.5a1.5 1.5 0 0 1-1.5 1.5H13v-1.5a2 2 0 0 0-4 0V20H5.5A1.5 1.5 0 0 1 4 18.5V15h1.5a2 2 0 0 0 0-4H4V7.5A1.5 1.5 0 0 1 5.5 6H9z" />,
);
export const SkillIcon = line(<path d="M14.7 6.3a4 4 0 0 0-5.4 5.2L4 16.8a1.9 1.9 0 0 0 2.7 2.7l5.3-5.3a4 4 0 0 0 5.2-5.4l-2.6 2.6-2.5-.6-.6-2.5z" />);
export const HistoryIcon = line(<><path d="M3.5 12a8.5 8.5 0 1 0 2.5-6" /><path d="M3.5 4v4h4" /><path d="M12 8v4.5l3 1.5" /></>);
export const CompressIcon = line(
  <>
    <path d="M6 3.5h12M6 20.5h12" />
    <path d="M12 4v5m-2.5-2.5L12 9l2.5-2.5M12 20v-5m-2.5 2.5L12 15l2.5 2.5" />
    <path d="M5 12h2M9 12h2M13 12h2M17 12h2" />
  </>,
);
export const AttachIcon = line(<path d="m20 11.5-7.8 7.8a5 5 0 0 1-7.1-7.1l8.2-8.2a3.3 3.3 0 0 1 4.7 4.7l-8.2 8.2a1.7 1.7 0 0 1-2.4-2.4l7.5-7.5" />);
export const ImageIcon = line(<><rect x="3.5" y="4.5" width="17" height="15" rx="2.5" /><circle cx="9" cy="10" r="1.7" /><path d="m20.5 16-4.5-4.5L6 19.5" /></>);
export const DocumentIcon = line(<><path d="M14 3.5H7A1.5 1.5 0 0 0 5.5 5v14A1.5 1.5 0 0 0 7 20.5h10a1.5 1.5 0 0 0 1.5-1.5V8z" /><path d="M14 3.5V8h4.5M9 12.5h6M9 16h6" /></>);
export const FileIcon = line(<><path d="M14 3.5H7A1.5 1.5 0 0 0 5.5 5v14A1.5 1.5 0 0 0 7 20.5h10a1.5 1.5 0 0 0 1.5-1.5V8z" /><path d="M14 3.5V8h4.5" /></>);
export const FileSearchIcon = line(<><path d="M18.5 11V8L14 3.5H7A1.5 1.5 0 0 0 5.5 5v14A1.5 1.5 0 0 0 7 20.5h4" /><path d="M14 3.5V8h4.5" /><circle cx="16" cy="16" r="2.8" /><path d="m20.5 20.5-2.5-2.5" /></>);
export const FileTreeIcon = line(<><rect x="3.5" y="3.5" width="6" height="5" rx="1" /><rect x="14.5" y="10" width="6" height="5" rx="1" /><rect x="14.5" y="16" width="6" height="5" rx="1" /><path d="M6.5 8.5v10h8M6.5 12.5h8" /></>);
export const CollapseIcon = line(<path d="m7 4 5 5 5-5M7 20l5-5 5 5" />);
export const ExpandIcon = line(<path d="M14.5 4H20v5.5M20 4l-6.5 6.5M9.5 20H4v-5.5M4 20l6.5-6.5" />);
export const StackedIcon = line(<><rect x="4" y="4" width="16" height="16" rx="2.5" /><path d="M4 12h16" /></>);
export const SplitIcon = line(<><rect x="4" y="4" width="16" height="16" rx="2.5" /><path d="M12 4v16" /></>);
export const WhitespaceIcon = line(<path d="M13 20V4M17 20V4M19 4h-8.5a4.5 4.5 0 0 0 0 9H13" />);
export const WordWrapIcon = line(<path d="M4 6h16M4 12h13a3 3 0 0 1 0 6h-4m2-2.5L12.5 18l2.5 2.5M4 18h5" />);
export const ListIcon = line(<path d="M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01" />);
export const MonitorIcon = line(<><rect x="3" y="4" width="18" height="12.5" rx="2" /><path d="M8.5 20.5h7M12 16.5v4" /></>);
export const GlobeIcon = line(<><circle cx="12" cy="12" r="9" /><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18" /></>);
export const ReloadIcon = line(<><path d="M20 12a8 8 0 1 1-2.4-5.7" /><path d="M20 4v4.5h-4.5" /></>);
export const ExternalLinkIcon = line(<><path d="M18 13.5v5A1.5 1.5 0 0 1 16.5 20h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6h5" /><path d="M14.5 4H20v5.5M20 4l-9 9" /></>);
export const ThumbsUpIcon = line(<><path d="M7.5 10.5V20" /><path d="M7.5 10.5 11 3.5a2.2 2.2 0 0 1 2.5 2.5l-.5 3.5h5.3a2 2 0 0 1 2 2.3l-1.1 6.5a2 2 0 0 1-2 1.7H4.5A1.5 1.5 0 0 1 3 18.5V12a1.5 1.5 0 0 1 1.5-1.5z" /></>);
export const ThumbsDownIcon = line(<><path d="M16.5 13.5V4" /><path d="M16.5 13.5 13 20.5a2.2 2.2 0 0 1-2.5-2.5l.5-3.5H5.7a2 2 0 0 1-2-2.3l1.1-6.5a2 2 0 0 1 2-1.7h12.7A1.5 1.5 0 0 1 21 5.5V12a1.5 1.5 0 0 1-1.5 1.5z" /></>);
export const ReuseIcon = line(<path d="M9 14 4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11" />);
export const QueueArrowIcon = line(<path d="M5 4v7a4 4 0 0 0 4 4h10m-4-4 4 4-4 4" />);
export const SteerIcon = line(<path d="M5 20v-6a6 6 0 0 1 6-6h8m-4-4 4 4-4 4" />);
export const PawnIcon = line(<><circle cx="12" cy="6.5" r="3" /><path d="M9.5 10.5h5l1.5 6.5H8zM6 20.5h12M7.5 17l-1 3.5M16.5 17l1 3.5" /></>);

/** Live thinking: three by three dots, pulsing through the style sheet. */
export function DotsGridIcon(props: IconProps) {
  const dots = [];
  for (const y of [3, 8, 13])
    for (const x of [3, 8, 13])
      dots.push(
        <circle key={`${x}-${y}`} cx={x} cy={y} r="1.5">
          <animate attributeName="opacity" values="0.35;1;0.35" dur="1.4s" begin={`${(x + y - 6) / 50}s`} repeatCount="indefinite" />
        </circle>,
      );
  return <DotsBase {...props}>{dots}</DotsBase>;
}

/** The grip of a session row: two columns of three dots. */
export function GripIcon(props: IconProps) {
  const dots = [];
  for (const y of [3.5, 8, 12.5]) for (const x of [5.5, 10.5]) dots.push(<circle key={`${x}-${y}`} cx={x} cy={y} r="1.3" />);
  return <DotsBase {...props}>{dots}</DotsBase>;
}

/** The brand: a rounded square with a prompt chevron and an underline. */
export function BrandMark({ size = 18, class: className }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 18 18" aria-hidden="true" focusable="false" class={className}>
      <rect x="0.5" y="0.5" width="17" height="17" rx="4.5" fill="var(--accent)" />
      <path d="m5 5.5 3.5 3.5L5 12.5" fill="none" stroke="var(--accent-ink)" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" />
      <path d="M9.5 12.5h4" stroke="var(--accent-ink)" stroke-width="1.8" stroke-linecap="round" />
    </svg>
  );
}
