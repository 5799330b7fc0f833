// Low-level bridge to the native shell. The shell injects window.__ZANDREL__ into the
// app's own top-level document only; every call goes through it and is checked natively.

export type DialogOptions = {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
};

type NativeBridge = {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  openDialog(options: DialogOptions): Promise<unknown>;
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
};

declare global {
  interface Window {
    __ZANDREL__?: NativeBridge;
  }
}

const UNAVAILABLE = "the native bridge is not available";

// Failures reach callers as their text.
function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

async function call<T>(use: (bridge: NativeBridge) => Promise<unknown>): Promise<T> {
  const bridge = typeof window === "undefined" ? undefined : window.__ZANDREL__;
  if (!bridge) throw UNAVAILABLE;
  try {
    return (await use(bridge)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>((bridge) => bridge.invoke(command, args));
}

export async function listen<T>(
  event: string,
  handler: (event: { event: string; payload: T }) => void,
): Promise<() => void> {
  const id = await call<number>((bridge) =>
    bridge.listen(event, handler as (event: { event: string; payload: unknown }) => void),
  );
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    void call((bridge) => bridge.unlisten(event, id)).catch(() => undefined);
  };
}

export function openDialog(options: DialogOptions): Promise<string | string[] | null> {
  return call<string | string[] | null>((bridge) => bridge.openDialog(options));
}
