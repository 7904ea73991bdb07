import { describe, expect, it } from "vitest";

import catalogueSource from "../../../../../core/src/texts.cpp?raw";
import { LANGUAGE_OPTIONS, MESSAGE_TEXT, type MessageKey } from "../texts";

// The native catalogue's language tables by the name of their C++ array.
const NATIVE_TABLES: Record<string, string> = {
  english: "en",
  simplified_chinese: "zh-CN",
  japanese: "ja",
  korean: "ko",
  arabic: "ar",
  hindi: "hi",
};

// Reads `constexpr entry_list <name>{{ {"key", "text" "more text"}, ... }};` blocks, joining the
// adjacent string literals that the formatter splits long texts into.
function readCatalogue(source: string): Map<string, Map<string, string>> {
  const tables = new Map<string, Map<string, string>>();
  for (const block of source.matchAll(/constexpr entry_list (\w+)\{\{([\s\S]*?)\n\}\};/g)) {
    const entries = new Map<string, string>();
    for (const entry of block[2].matchAll(/\{\s*"([^"]+)",\s*((?:"[^"]*"\s*)+)\}/g)) {
      const text = [...entry[2].matchAll(/"([^"]*)"/g)].map((literal) => literal[1]).join("");
      entries.set(entry[1], text);
    }
    tables.set(NATIVE_TABLES[block[1]], entries);
  }
  return tables;
}

const NATIVE_PREFIX: Record<string, string> = {
  "legacy.execution.": "execution.",
  "legacy.update.": "update.",
  "legacy.scan.": "scan.warning.",
  "legacy.permissions.": "permissions.note.",
  "legacy.llm.": "llm.note.",
  "legacy.recovery.": "recovery.error.",
};

function nativeKey(key: string): string {
  const prefix = Object.keys(NATIVE_PREFIX).find((candidate) => key.startsWith(candidate))!;
  return NATIVE_PREFIX[prefix] + key.slice(prefix.length);
}

describe("texts shared with the native catalogue", () => {
  const catalogue = readCatalogue(catalogueSource);
  const shared = (Object.keys(MESSAGE_TEXT.en) as MessageKey[]).filter((key) =>
    key.startsWith("legacy."),
  );

  it("reads all six native tables whole", () => {
    expect([...catalogue.keys()].sort()).toEqual(LANGUAGE_OPTIONS.map((o) => o.code).sort());
    for (const entries of catalogue.values()) expect(entries.size).toBe(58);
  });

  it("agree in all six languages, character for character", () => {
    expect(shared).toHaveLength(16);
    for (const { code } of LANGUAGE_OPTIONS) {
      for (const key of shared) {
        expect(MESSAGE_TEXT[code][key], `${code} ${key}`).toBe(
          catalogue.get(code)!.get(nativeKey(key)),
        );
      }
    }
  });
});
