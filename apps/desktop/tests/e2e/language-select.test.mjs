// The closed language select by keys, as a screen reader follows it, in
// English and in Arabic: Space opens its pop-up and Escape closes it, and the
// screen reader then stands on the select again, not on the window; Down
// moves the value and Return applies that language, opening nothing, and
// Escape leaves the focus and the screen reader on the select.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { SCREEN_IDS } from "./harness.mjs";
import { openWithScreenReader } from "./screen-reader.mjs";

// The select's label in the system's language, and in the language that Down
// moves to from it.
const LANGUAGES = [
  {
    code: "en",
    system: "en_US",
    failed: "Bootstrap failed: ",
    label: "Language",
    next: { code: "zh-CN", label: "语言" },
  },
  {
    code: "ar",
    system: "ar_EG",
    failed: "فشل التهيئة: ",
    label: "اللغة",
    next: { code: "hi", label: "भाषा" },
  },
];
const SELECT = ".field__select";
// What Orca says when the focus is on the window or a pop-up rather than in the page.
const OFF_THE_PAGE = /^(Vantrel frame|window|grayed)\.?$/;
// How long Orca may take to say the select after a key, on a busy machine.
const hearing = 10_000;

for (const texts of LANGUAGES) {
  describe(`the language select by keys, with a screen reader: ${texts.code}`, () => {
    let app;
    let reader;

    before(async () => {
      ({ app, reader } = await openWithScreenReader(texts.system));
      // Offline, the start-up's update check fails; the page has settled then.
      await app.waitForStatus((text) => text.startsWith(texts.failed));
      await app.activate();
      await app.showScreenAt(SCREEN_IDS.indexOf("settings"));
      const mark = reader.mark();
      await app.evaluate("document.querySelector(arguments[0]).focus();", SELECT);
      await reader.waitToSay(texts.label, mark);
    });

    after(async () => {
      await app?.close();
    });

    const state = () =>
      app.evaluate(
        `const select = document.querySelector(arguments[0]);
         return { lang: document.documentElement.lang, value: select.value,
                  focused: document.activeElement === select };`,
        SELECT,
      );
    // Orca says the select: its name and its role.
    const saysSelect = (label) => (said) =>
      said.some((line) => line.includes(label) && line.includes("combo box"));

    test("Escape on the open pop-up leaves the screen reader on the select", async () => {
      await app.press("space");
      await app.waitFor(
        "the pop-up",
        () => app.windowsShown(),
        (shown) => shown.length === 2,
      );
      const mark = reader.mark();
      await app.press("Escape");
      await app.waitFor(
        "no pop-up",
        () => app.windowsShown(),
        (shown) => shown.length === 1,
      );
      await reader.waitFor("Orca to say the select again", saysSelect(texts.label), mark, hearing);
      const { lang, focused } = await state();
      assert.deepEqual({ lang, focused }, { lang: texts.code, focused: true });
    });

    test("Return after Down applies the language, opens nothing, and Escape stays", async () => {
      const mark = reader.mark();
      await app.press("Down");
      await app.waitFor("Down to move the value", state, ({ value }) => value === texts.next.code);
      await app.press("Return");
      await app.waitFor("the language applied", state, ({ lang }) => lang === texts.next.code);
      await reader.waitFor("Orca to say the select", saysSelect(texts.next.label), mark, hearing);
      await app.press("Escape");
      await reader.waitToSay("escape", mark);
      await app.nextFrames();
      const shown = await app.windowsShown();
      const { focused } = await state();
      const offThePage = reader.since(mark).filter((line) => OFF_THE_PAGE.test(line));
      assert.deepEqual(
        { windows: shown.length, focused, offThePage },
        {
          windows: 1,
          focused: true,
          offThePage: [],
        },
      );
    });
  });
}
