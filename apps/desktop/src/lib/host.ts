// The one place where the page reaches the native side. The window injects the invoke function
// before the page's script runs; it resolves with the command's result already parsed from JSON,
// or rejects with the error message as a plain string.

type InvokeFunction = (command: string, args: object, options?: unknown) => Promise<unknown>;
type AnnounceFunction = (text: string) => Promise<void>;

declare global {
  interface Window {
    __VANTREL_INVOKE__: InvokeFunction;
    __VANTREL_ANNOUNCE__?: AnnounceFunction;
  }
}

export function bridgeInvoke<T = unknown>(
  command: string,
  args: object = {},
  options?: unknown,
): Promise<T> {
  return window.__VANTREL_INVOKE__(command, args, options) as Promise<T>;
}

// The most characters that the window takes in one announcement.
export const ANNOUNCEMENT_LIMIT = 4000;

// Has the window's screen reader say a text now, wherever the focus is: the web view tells a
// screen reader nothing of what changes in the page's live regions. A text longer than the window
// takes is said from its start. Saying is best effort: nothing waits for it, nothing fails with it.
export function announce(text: string): void {
  const say = window.__VANTREL_ANNOUNCE__;
  if (typeof say !== "function") return;
  const characters = Array.from(text);
  const words =
    characters.length > ANNOUNCEMENT_LIMIT
      ? characters.slice(0, ANNOUNCEMENT_LIMIT).join("")
      : text;
  say(words).catch(() => undefined);
}
