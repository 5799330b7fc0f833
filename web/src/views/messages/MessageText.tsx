// Message text; plain paragraphs until the Markdown renderer is wired in.
export interface MessageTextProps {
  text: string;
  /** The base folder for file links. */
  project: string | null;
  onOpenBrowser: (addressOrPath: string) => void;
  class?: string;
}

export function MessageText(props: MessageTextProps) {
  const paragraphs = props.text.split(/\n{2,}/).filter((p) => p.trim() !== "");
  return (
    <div class={props.class ? `md ${props.class}` : "md"}>
      {paragraphs.map((p, i) => (
        <p key={i} style={{ whiteSpace: "pre-wrap" }}>
          {p}
        </p>
      ))}
    </div>
  );
}
