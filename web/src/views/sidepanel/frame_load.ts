// WebKitGTK reports no failed frame load: a refused connection, an unknown host or a certificate it
// does not trust fires no load event and leaves the frame on its first, empty document. A page that
// did load fires the event and, being of another origin, can no longer be read. So the panel waits a
// while for that event and judges the frame when it comes.

/** How long a frame may stay silent before the panel says it did not load; a later load clears it. */
export const FRAME_LOAD_TIMEOUT_MS = 10_000;

export type FrameLoad = "loading" | "loaded" | "failed";

/**
 * Judges a frame after its load event. A real page is of another origin than the app (the shell
 * refuses frames of the app's own origin), so reading its address throws; a frame that can still be
 * read holds no page.
 */
export function judgeFrameLoad(frame: HTMLIFrameElement): FrameLoad {
  try {
    const win = frame.contentWindow;
    if (win === null) return "loading";
    void win.location.href;
    return "failed";
  } catch {
    return "loaded";
  }
}
