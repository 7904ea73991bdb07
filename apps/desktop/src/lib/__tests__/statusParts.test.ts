import { describe, expect, it } from "vitest";

import { statusParts } from "../statusParts";
import { messageText, translateBackendText, uiText } from "../texts";

const error = "database is locked. 1 item(s) remain in quarantine: /home/u/Downloads/(x).dmg";
const name = "a (1).zip";
const cause = "Invalid cross-device link";
const moved = (language: "ja" | "ar") =>
  translateBackendText(language, "Moved 1 item(s) to quarantine for safe review.");

describe("statusParts", () => {
  // Frames with regular-expression characters, on either side of their value, in several
  // languages; a value over several lines. True marks the value.
  it.each([
    [
      uiText("ar", "status.executeFailed", { error }),
      [
        ["فشل التنفيذ: ", false],
        [error, true],
      ],
    ],
    [
      uiText("ja", "status.restore", { name }),
      [
        [name, true],
        [" を復元中...", false],
      ],
    ],
    [
      uiText("en", "status.restore", { name }),
      [
        ["Restoring ", false],
        [name, true],
        ["...", false],
      ],
    ],
    [
      uiText("zh-CN", "status.scanFailed", { error: "a\nb" }),
      [
        ["扫描失败：", false],
        ["a\nb", true],
      ],
    ],
    [
      messageText("hi", "status.bootstrapFailed", { error }),
      [
        ["प्रारंभ विफल: ", false],
        [error, true],
      ],
    ],
    // A value that also stands among the frame's own words.
    [
      uiText("en", "status.restore", { name: "R" }),
      [
        ["Restoring ", false],
        ["R", true],
        ["...", false],
      ],
    ],
    // Two values, and the run's summary before the frame.
    [
      uiText("ar", "status.notMoved", { count: 2, error: cause }),
      [
        ["لم يتم نقل ", false],
        ["2", true],
        [" من العناصر: ", false],
        [cause, true],
      ],
    ],
    [
      `${moved("ar")} ${uiText("ar", "status.notMoved", { count: 1, error: cause })}`,
      [
        [`${moved("ar")} لم يتم نقل `, false],
        ["1", true],
        [" من العناصر: ", false],
        [cause, true],
      ],
    ],
    [
      moved("ja") + uiText("ja", "status.notMoved", { count: 3, error: cause }),
      [
        [moved("ja"), false],
        ["3", true],
        [" 件は移動されませんでした: ", false],
        [cause, true],
      ],
    ],
  ])("splits %j", (text, pieces) => {
    expect(statusParts(text).map((part) => [part.text, part.value])).toEqual(pieces);
  });

  it("keeps a line without a frame whole", () => {
    const summary = "Moved 2 item(s) to quarantine for safe review.";
    expect(statusParts(summary)).toEqual([{ text: summary, value: false }]);
    // A frame with nothing filled in is no frame.
    expect(statusParts("Scan failed: ")).toEqual([{ text: "Scan failed: ", value: false }]);
  });
});
