// The one place where the page reaches the native side. The window injects the invoke function
// before the page's script runs; it resolves with the command's result already parsed from JSON,
// or rejects with the error message as a plain string.

type InvokeFunction = (command: string, args: object, options?: unknown) => Promise<unknown>;

declare global {
  interface Window {
    __VANTREL_INVOKE__: InvokeFunction;
  }
}

export function bridgeInvoke<T = unknown>(
  command: string,
  args: object = {},
  options?: unknown,
): Promise<T> {
  return window.__VANTREL_INVOKE__(command, args, options) as Promise<T>;
}
