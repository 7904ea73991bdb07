import { LANGUAGE_OPTIONS, MESSAGE_TEXT, UI_TEXT } from "./texts";

// A piece of a status line; `value` marks what was filled into the text (a name, a native
// message with its paths), which keeps its own writing direction inside the line.
export interface StatusPart {
  text: string;
  value: boolean;
}

const PLACEHOLDER = /\{[A-Za-z]+\}/;

// The text around the one placeholder of every status text, in every language (a flow's text
// stays in its own language when the interface changes), the longest first.
const FRAMES = LANGUAGE_OPTIONS.flatMap(({ code }) => [
  ...Object.entries(UI_TEXT[code])
    .filter(([key]) => key.startsWith("status."))
    .map(([, text]) => text),
  MESSAGE_TEXT[code]["status.bootstrapFailed"],
])
  .map((text) => text.split(PLACEHOLDER))
  .filter((parts) => parts.length === 2)
  .map(([before, after]) => ({ before, after }))
  .sort((a, b) => b.before.length + b.after.length - (a.before.length + a.after.length));

// Splits a status line into its own words and the value filled into them; a line that no status
// text frames (a run's summary) is one piece, which takes its direction from its own words.
export function statusParts(text: string): StatusPart[] {
  for (const { before, after } of FRAMES) {
    if (text.length <= before.length + after.length) continue;
    if (!text.startsWith(before) || !text.endsWith(after)) continue;
    const parts = [{ text: text.slice(before.length, text.length - after.length), value: true }];
    if (before) parts.unshift({ text: before, value: false });
    if (after) parts.push({ text: after, value: false });
    return parts;
  }
  return [{ text, value: false }];
}
