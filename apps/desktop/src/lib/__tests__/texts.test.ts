import { afterEach, describe, expect, it } from "vitest";

import {
  LANGUAGE_OPTIONS,
  MESSAGE_TEXT,
  UI_TEXT,
  actionLabel,
  formatBytes,
  formatDateTime,
  formatDay,
  isRtlLanguage,
  messageText,
  normalizeLanguage,
  riskLabel,
  scanModeLabel,
  translateBackendText,
  uiText,
  type UiKey,
} from "../texts";

// Node's environment, whose TZ variable switches the time zone of Date and Intl at once.
declare const process: { env: Record<string, string | undefined> };

const CODES = LANGUAGE_OPTIONS.map((option) => option.code);

describe("normalizeLanguage", () => {
  it.each([
    [undefined, "en"],
    ["", "en"],
    ["z", "en"],
    ["en-US", "en"],
    ["fr-FR", "en"],
    ["zh-TW", "zh-CN"],
    ["zh", "zh-CN"],
    ["ZH", "en"],
    ["Zh-CN", "en"],
    ["ja-JP", "ja"],
    ["jp", "en"],
    ["ko-KR", "ko"],
    ["kok", "ko"],
    ["ar-EG", "ar"],
    ["hi-IN", "hi"],
    ["hil", "hi"],
  ])("%s gives %s", (tag, code) => {
    expect(normalizeLanguage(tag)).toBe(code);
  });

  it("maps every code to itself", () => {
    for (const code of CODES) expect(normalizeLanguage(code)).toBe(code);
  });
});

describe("text tables", () => {
  it("hold 88 and 23 keys in every language, with the English placeholders", () => {
    const placeholders = (text: string) => (text.match(/\{\w+\}/g) ?? []).sort();
    for (const [tables, count] of [
      [UI_TEXT, 88],
      [MESSAGE_TEXT, 23],
    ] as const) {
      const english = tables.en as Record<string, string>;
      expect(Object.keys(english)).toHaveLength(count);
      for (const code of CODES) {
        const table = tables[code] as Record<string, string>;
        expect(Object.keys(table)).toEqual(Object.keys(english));
        for (const [key, text] of Object.entries(table)) {
          expect(text, `${code} ${key}`).not.toBe("");
          expect(placeholders(text), `${code} ${key}`).toEqual(placeholders(english[key]));
        }
      }
    }
  });

  it("keep the chip's LLM prefix in every language", () => {
    for (const code of CODES) expect(UI_TEXT[code]["brand.chip"]).toMatch(/^LLM \+ /);
  });

  // A screen reader's name for a restore button holds what the button shows, first.
  it("begin each restore button's name with the button's word in every language", () => {
    for (const code of CODES) {
      const name = uiText(code, "recovery.restoreItem", { name: "old.zip" });
      expect(name.startsWith(UI_TEXT[code]["recovery.restore"]), code).toBe(true);
      expect(name.endsWith("old.zip"), code).toBe(true);
    }
  });
});

describe("lookups", () => {
  it.each([
    ["a language outside the six reads English", () => uiText("de", "screens.stats"), "Stats"],
    ["an unknown key shows itself", () => uiText("ja", "no.such.key" as UiKey), "no.such.key"],
    ["an inherited name is no key", () => uiText("en", "constructor" as UiKey), "constructor"],
    [
      "a count of 0",
      () => uiText("en", "status.scanDone", { count: 0 }),
      "0 candidate(s) classified.",
    ],
    ["no values keep the braces", () => uiText("en", "status.scanFailed"), "Scan failed: {error}"],
    [
      "a value is filled where its language puts it",
      () => uiText("ja", "status.restore", { name: "a.zip" }),
      "a.zip を復元中...",
    ],
    [
      "a value without its placeholder changes nothing",
      () => uiText("en", "status.ready", { count: 3 }),
      "Ready. Run a focused scan or use the seeded demo workspace.",
    ],
    [
      "each value works on the text the one before left",
      () => uiText("en", "status.scanFailed", { error: "{name}", name: "x" }),
      "Scan failed: x",
    ],
    [
      "the Chinese full-width colon",
      () => messageText("zh-CN", "status.bootstrapFailed", { error: "E" }),
      "初始化失败：E",
    ],
    ["focused mode", () => scanModeLabel("ko", "focused"), "집중"],
    ["any other mode is demo", () => scanModeLabel("en", "other"), "Demo"],
    ["risk", () => riskLabel("en", "cautious"), "Cautious"],
    ["action", () => actionLabel("en", "guided_cleanup"), "Guided cleanup"],
  ])("%s", (_what, run, expected) => {
    expect(run()).toBe(expected);
  });

  it("writes only Arabic right to left", () => {
    expect(CODES.filter(isRtlLanguage)).toEqual(["ar"]);
  });
});

describe("translateBackendText", () => {
  const moved = "Moved 3 item(s) to quarantine for safe review.";
  const returned = "GitHub release check returned 503 Service Unavailable.";
  const notFound = "Recovery item not found.";

  it.each([
    ["en", notFound, notFound],
    ["zh-CN", notFound, "未找到恢复项目。"],
    ["ja", ` \t${notFound}\n`, "復元項目が見つかりません。"],
    ["ko", notFound, "복구 항목을 찾을 수 없습니다."],
    ["ar", notFound, "لم يتم العثور على عنصر الاستعادة."],
    ["hi", notFound, "रिकवरी आइटम नहीं मिला।"],
    ["en", moved, moved],
    ["zh-CN", moved, "已移动 3 个项目到隔离区，等待安全复核。"],
    ["ja", moved, "安全確認のため 3 件を隔離へ移動しました。"],
    ["ko", moved, "안전 검토를 위해 3개 항목을 격리로 이동했습니다."],
    ["ar", moved, "تم نقل 3 عنصرًا إلى العزل للمراجعة الآمنة."],
    [
      "hi",
      "Moved 007 item(s) to quarantine for safe review.",
      "सुरक्षित समीक्षा के लिए 007 आइटम क्वारंटीन में भेजे गए।",
    ],
    ["en", returned, returned],
    ["zh-CN", returned, "GitHub Release 检查返回了 503 Service Unavailable。"],
    ["ja", returned, "GitHub Release の確認結果は 503 Service Unavailable でした。"],
    ["ko", "GitHub release check returned v1.2.", "GitHub 릴리스 확인 결과는 v1.2였습니다."],
    ["ar", returned, "أعاد فحص GitHub Releases الحالة 503 Service Unavailable."],
    ["hi", returned, "GitHub रिलीज़ जांच ने 503 Service Unavailable लौटाया।"],
  ])("%s: %j", (language, text, expected) => {
    expect(translateBackendText(language, text)).toBe(expected);
  });

  it.each([
    ["the count in words", "Moved three item(s) to quarantine for safe review."],
    ["another case", "moved 3 item(s) to quarantine for safe review."],
    ["text after the sentence", `${moved} Done.`],
    ["text before the sentence", `Note: ${moved}`],
    ["a status over two lines", "GitHub release check returned 503\nOops."],
    ["no status", "GitHub release check returned ."],
    ["a sentence already translated", "復元項目が見つかりません。"],
    ["a different sentence", "database is locked"],
  ])("leaves %s as it came, trimmed", (_what, text) => {
    expect(translateBackendText("ko", `  ${text}\u3000`)).toBe(text);
  });

  it("gives the empty text for blanks only, and trims Unicode white space but not U+FEFF", () => {
    expect(translateBackendText("en", " \t\r\n\u0085\u2028 ")).toBe("");
    expect(translateBackendText("en", "\u0085x\u00a0")).toBe("x");
    expect(translateBackendText("en", "\ufeffx")).toBe("\ufeffx");
  });
});

describe("formatBytes", () => {
  it.each([
    [undefined, "0 B"],
    [null, "0 B"],
    [0, "0 B"],
    [5, "5.0 B"],
    [10, "10.0 B"],
    [11, "11 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [2304, "2.3 KB"],
    [10199, "10.0 KB"],
    [10240, "10.0 KB"],
    [10496, "10 KB"],
    [10752, "11 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [1073741824, "1.0 GB"],
    [1024 ** 5, "1024 TB"],
    [3 * 1024 ** 5, "3072 TB"],
  ])("%s gives %s", (count, expected) => {
    expect(formatBytes(count)).toBe(expected);
  });
});

describe("dates", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  // The texts are the runtime's own locale data for each language.
  it.each([
    ["en", "Mar 4, 2026, 9:15 AM", "Mar 1"],
    ["zh-CN", "2026年3月4日 09:15", "3月1日"],
    ["ja", "2026/03/04 9:15", "3月1日"],
    ["ko", "2026. 3. 4. AM 9:15", "3월 1일"],
    ["ar", "04\u200f/03\u200f/2026، 9:15 ص", "1 مارس"],
    ["hi", "4 मार्च 2026, 9:15 am", "1 मार्च"],
  ])("%s", (language, dateTime, day) => {
    process.env.TZ = "UTC";
    expect(formatDateTime(language, "2026-03-04T09:15:27.005123456Z")).toBe(dateTime);
    expect(formatDateTime(language, "2026-03-04T11:15:27+02:00")).toBe(dateTime);
    expect(formatDay(language, "2026-03-01")).toBe(day);
  });

  it("shows the day written in every time zone", () => {
    for (const tz of ["Pacific/Kiritimati", "America/Los_Angeles", "Pacific/Pago_Pago"]) {
      process.env.TZ = tz;
      expect(formatDay("en", "2026-03-01"), tz).toBe("Mar 1");
    }
  });

  it.each(["", "yesterday", "2026-13-01", "2026-03-01T00:00:00"])(
    "returns %j unchanged when it is no date",
    (text) => {
      expect(formatDay("en", text)).toBe(text);
      if (text !== "2026-03-01T00:00:00") expect(formatDateTime("en", text)).toBe(text);
    },
  );
});
