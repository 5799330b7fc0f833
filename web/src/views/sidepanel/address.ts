// What the in-app browser may show: the typed address, the frame's address and the app's own hosts.
import { isHtmlPath } from "../messages";

export const MAX_ADDRESS_LENGTH = 2048;
export const FRAME_SANDBOX = "allow-scripts allow-same-origin allow-forms allow-pointer-lock allow-modals";
export const FRAME_ALLOW = "fullscreen; autoplay; gamepad";

/** The development server of the page itself listens here; showing it in a frame would nest the app. */
const REFUSED_DEV_PORT = "1420";
const LOOPBACK_HOSTS = ["localhost", "127.0.0.1", "[::1]"];
/** Hosts the shell answers itself (the application, the command bridge and the assets). */
const APP_HOSTS = ["zandrel.localhost", "ipc.localhost", "asset.localhost"];
/** Hosts whose subdomains belong to the shell as well. */
const APP_PARENT_HOSTS = ["zandrel.localhost", "ipc.localhost"];

const REST = String.raw`(?:[/?#][\s\S]*)?`;
const PORT = String.raw`(?::\d{1,5})?`;
const LABEL = String.raw`[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?`;
const LOOPBACK_PATTERN = new RegExp(String.raw`^(?:localhost|127\.0\.0\.1|\[::1\])${PORT}${REST}$`, "iu");
const DOMAIN_LIKE_PATTERN = new RegExp(String.raw`^${LABEL}(?:\.${LABEL})+${PORT}${REST}$`, "u");
const WEB_SCHEME = /^https?:\/\//i;
const ANY_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const DRIVE_PATH = /^[A-Za-z]:[\\/]/;
const DRIVE_START = /^[A-Za-z]:/;
const LOCAL_START = /^(?:\.\/|\.\.\/|\/|\\|\.\\|\.\.\\|~|[A-Za-z]:)/;

export type RefusalReason = "empty" | "invalid" | "credentials" | "app" | "scheme" | "unknown";
export type AddressKind =
  | { kind: "url"; url: string }
  | { kind: "file"; path: string }
  | { kind: "refused"; reason: RefusalReason };

/** The part of an address before any query or fragment. */
function beforeQuery(text: string): string {
  const cut = text.search(/[?#]/);
  return cut === -1 ? text : text.slice(0, cut);
}

function looksLikeHostPath(text: string): boolean {
  if (LOCAL_START.test(text)) return false;
  const slash = text.indexOf("/");
  return slash !== -1 && DOMAIN_LIKE_PATTERN.test(text.slice(0, slash));
}

/** Whether a URL belongs to the app itself, which must never load inside its own frame. */
export function isAppAddress(url: URL, pageOrigin: string): boolean {
  if (url.protocol !== "http:" && url.protocol !== "https:") return true;
  const host = url.hostname.toLowerCase();
  if (APP_HOSTS.includes(host)) return true;
  if (APP_PARENT_HOSTS.some((parent) => host.endsWith(`.${parent}`))) return true;
  if (LOOPBACK_HOSTS.includes(host) && url.port === REFUSED_DEV_PORT) return true;
  return url.origin === pageOrigin;
}

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function checkUrl(text: string, pageOrigin: string): AddressKind {
  const url = parseUrl(text);
  if (url === null) return { kind: "refused", reason: "invalid" };
  if (url.username !== "" || url.password !== "") return { kind: "refused", reason: "credentials" };
  if (isAppAddress(url, pageOrigin)) return { kind: "refused", reason: "app" };
  return { kind: "url", url: url.href };
}

/** Whether a scheme ("name:") is the one the page itself is served from, when that is not http(s). */
function isOwnScheme(scheme: string, pageOrigin: string): boolean {
  const own = pageOrigin.slice(0, pageOrigin.indexOf(":") + 1).toLowerCase();
  return own !== "" && own !== "http:" && own !== "https:" && scheme.toLowerCase() === own;
}

/** Reads what the user typed into the address field. */
export function classifyAddress(input: string, pageOrigin: string): AddressKind {
  const text = input.trim();
  if (text === "") return { kind: "refused", reason: "empty" };
  if (text.length > MAX_ADDRESS_LENGTH) return { kind: "refused", reason: "invalid" };
  if (WEB_SCHEME.test(text)) return checkUrl(text, pageOrigin);
  if (LOOPBACK_PATTERN.test(text)) return checkUrl(`http://${text}`, pageOrigin);
  const path = beforeQuery(text);
  // An address with a scheme is never a project file, and one of the app's own scheme is the app.
  const scheme = DRIVE_START.test(text) ? null : ANY_SCHEME.exec(text);
  if (scheme !== null && !DOMAIN_LIKE_PATTERN.test(text)) {
    return { kind: "refused", reason: isOwnScheme(scheme[0], pageOrigin) ? "app" : "scheme" };
  }
  if (isHtmlPath(path) && !looksLikeHostPath(path)) return { kind: "file", path };
  if (!DRIVE_PATH.test(text) && DOMAIN_LIKE_PATTERN.test(text)) return checkUrl(`https://${text}`, pageOrigin);
  return { kind: "refused", reason: "unknown" };
}

/** The address a frame may load, or null: checked again on every draw, as stored entries can be stale. */
export function safeFrameUrl(text: string, pageOrigin: string): string | null {
  if (text.length > MAX_ADDRESS_LENGTH) return null;
  const url = parseUrl(text);
  if (url === null) return null;
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.username !== "" || url.password !== "") return null;
  if (isAppAddress(url, pageOrigin)) return null;
  return url.href;
}

/** The dictionary key that tells the user why an address was refused. */
export function refusalKey(reason: RefusalReason): string {
  if (reason === "app") return "browser.refusedApp";
  if (reason === "scheme") return "browser.refusedScheme";
  return "browser.refusedOther";
}
