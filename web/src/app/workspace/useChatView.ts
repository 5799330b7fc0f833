// What the message list and the composer share across sections: whether the
// list is at its bottom, the scroll-down signal, and the text handed to the
// composer (the reuse action, or an extension's editor text).
import { useEffect, useRef, useState } from "preact/hooks";
import type { ChatState } from "../../chat/types";
import type { ImageList } from "../../runtime";
import type { ExternalDraft } from "../../views/composer";

export type ChatView = {
  atBottom: boolean;
  scrollSignal: number;
  /** The draft the composer has not taken yet. */
  draft: ExternalDraft | null;
  setAtBottom(atBottom: boolean): void;
  scrollToBottom(): void;
  /** Hands a text (and images) to the composer, after `showChat`. */
  reuse(text: string, images?: ImageList | unknown[]): void;
  /** The composer took the draft: it is not handed over again, not even to a composer shown anew. */
  draftApplied(id: ExternalDraft["id"]): void;
};

/** `editorText` is the active conversation's; each of its texts becomes a draft once, however often the user comes back. */
export function useChatView(editorText: ChatState["editorText"], showChat: () => void): ChatView {
  const [atBottom, setAtBottom] = useState(true);
  const [scrollSignal, setScrollSignal] = useState(0);
  const [draft, setDraft] = useState<ExternalDraft | null>(null);
  // Editor texts are immutable records of their conversation's state, so the record itself names the draft.
  const handedOver = useRef(new WeakSet<object>());
  const lastId = useRef(0);
  // Draft ids are the time in ms, made unique for drafts within one ms.
  const nextId = () => (lastId.current = Math.max(Date.now(), lastId.current + 1));
  useEffect(() => {
    if (!editorText || handedOver.current.has(editorText)) return;
    handedOver.current.add(editorText);
    setDraft({ id: nextId(), text: editorText.text });
  }, [editorText]);
  return {
    atBottom,
    scrollSignal,
    draft,
    setAtBottom,
    scrollToBottom: () => setScrollSignal((n) => n + 1),
    reuse: (text, images) => {
      showChat();
      const id = nextId();
      setDraft(images && images.length > 0 ? { id, text, images: images as ImageList } : { id, text });
    },
    draftApplied: (id) => setDraft((current) => (current?.id === id ? null : current)),
  };
}
