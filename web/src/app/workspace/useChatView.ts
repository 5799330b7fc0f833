// What the message list and the composer share across sections: whether the
// list is at its bottom, the scroll-down signal, and the text handed to the
// composer (the reuse action, or an extension's editor text).
import { useEffect, useState } from "preact/hooks";
import type { ChatState } from "../../chat/types";
import type { ImageList } from "../../runtime";
import type { ExternalDraft } from "../../views/composer";

export type ChatView = {
  atBottom: boolean;
  scrollSignal: number;
  draft: ExternalDraft | null;
  setAtBottom(atBottom: boolean): void;
  scrollToBottom(): void;
  /** Hands a text (and images) to the composer, after `showChat`. */
  reuse(text: string, images?: ImageList | unknown[]): void;
};

export function useChatView(editorText: ChatState["editorText"], showChat: () => void): ChatView {
  const [atBottom, setAtBottom] = useState(true);
  const [scrollSignal, setScrollSignal] = useState(0);
  const [draft, setDraft] = useState<ExternalDraft | null>(null);
  useEffect(() => {
    if (editorText) setDraft({ id: Date.now(), text: editorText.text });
  }, [editorText?.n]);
  return {
    atBottom,
    scrollSignal,
    draft,
    setAtBottom,
    scrollToBottom: () => setScrollSignal((n) => n + 1),
    reuse: (text, images) => {
      showChat();
      setDraft(images && images.length > 0 ? { id: Date.now(), text, images: images as ImageList } : { id: Date.now(), text });
    },
  };
}
