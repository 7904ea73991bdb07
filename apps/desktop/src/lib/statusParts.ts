import { LANGUAGE_OPTIONS, MESSAGE_TEXT, UI_TEXT } from "./texts";

// A piece of a status line; `value` marks what was filled into the text (a name, a count, a native
// message with its paths), which keeps its own writing direction inside the line.
export interface StatusPart {
  text: string;
  value: boolean;
}

const PLACEHOLDERS = /\{([A-Za-z]+)\}/g;

function escaped(literal: string): string {
  return literal.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// A status text as a pattern: its own words literally, each placeholder a group. A count is
// digits, so a text that starts with one still finds its start behind the run's summary that
// may come first (a summary ends a sentence: a blank or "。" follows it). The last value takes
// the rest of the line.
function framePattern(text: string): RegExp | null {
  const names = [...text.matchAll(PLACEHOLDERS)].map((match) => match[1]);
  if (names.length === 0) return null;
  const literals = text.split(PLACEHOLDERS).filter((_, index) => index % 2 === 0);
  let source = "^([\\s\\S]*?[\\s。])??" + escaped(literals[0]);
  names.forEach((name, index) => {
    const last = index === names.length - 1;
    source += name === "count" ? "(\\d+)" : last ? "([\\s\\S]+)" : "([\\s\\S]+?)";
    source += escaped(literals[index + 1]);
  });
  return new RegExp(source + "$", "d");
}

// Every status text, in every language (a flow's text stays in its own language when the
// interface changes), the one with the most words of its own first.
const FRAMES = LANGUAGE_OPTIONS.flatMap(({ code }) => [
  ...Object.entries(UI_TEXT[code])
    .filter(([key]) => key.startsWith("status."))
    .map(([, text]) => text),
  MESSAGE_TEXT[code]["status.bootstrapFailed"],
])
  .map((text) => ({
    ownLength: text.replace(PLACEHOLDERS, "").length,
    pattern: framePattern(text),
  }))
  .filter((frame): frame is { ownLength: number; pattern: RegExp } => frame.pattern !== null)
  .sort((a, b) => b.ownLength - a.ownLength)
  .map((frame) => frame.pattern);

// Splits a status line into its own words and the values filled into them; a line that no status
// text frames (a run's summary alone) is one piece, which takes its direction from its own words.
export function statusParts(text: string): StatusPart[] {
  for (const pattern of FRAMES) {
    const match = pattern.exec(text);
    if (!match) continue;
    const parts: StatusPart[] = [];
    const push = (piece: string, value: boolean) => {
      const last = parts[parts.length - 1];
      if (!piece) return;
      if (last && !last.value && !value) last.text += piece;
      else parts.push({ text: piece, value });
    };
    // The group positions: a value may also occur among the frame's own words.
    const spans = match.indices ?? [];
    let at = 0;
    for (let group = 1; group < match.length; group += 1) {
      const span = spans[group];
      if (!span) continue;
      push(text.slice(at, span[0]), false);
      // The summary before the frame is words of the interface's language, not a value.
      push(text.slice(span[0], span[1]), group > 1);
      at = span[1];
    }
    push(text.slice(at), false);
    return parts;
  }
  return [{ text, value: false }];
}
