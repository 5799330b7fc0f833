// The webview reports no failed frame load (an unreachable server or a certificate it does not trust
// leaves the frame silently blank), so the panel judges each load itself.

/** How long a frame may take before its silence counts as a failed load. */
export const FRAME_LOAD_TIMEOUT_MS = 15_000;

export type FrameLoad = "loading" | "loaded" | "failed";

/**
 * Judges a frame after its load event. A page that really loaded is of another origin than the app
 * (the shell refuses frames of the app's own origin), so reading its address throws. A frame whose
 * load failed still holds its first, empty document, which the app can read.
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
