// Low-level bridge to the native shell. This stand-in keeps the page building
// until the shell's implementation replaces it; every call fails plainly.

const UNAVAILABLE = "the native bridge is not available";

export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  void command;
  void args;
  return Promise.reject(UNAVAILABLE);
}

export function listen<T>(
  event: string,
  handler: (event: { event: string; payload: T }) => void,
): Promise<() => void> {
  void event;
  void handler;
  return Promise.reject(UNAVAILABLE);
}

export function openDialog(options: {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}): Promise<string | string[] | null> {
  void options;
  return Promise.reject(UNAVAILABLE);
}
