// What a screen reader says of the status line, in English and in Arabic:
// Orca, listening to the program's window, says every text that a flow puts
// in the line, in the order the line shows them, wherever the focus is: the
// start's failure (offline, its update check fails), the demo scan, its run,
// a restore, and a restore whose quarantined item is gone. And after a switch
// of language in the settings, the names of what the focus passes are the new
// language's.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { SCREEN_IDS } from "./harness.mjs";
import { openWithScreenReader } from "./screen-reader.mjs";

const LANGUAGES = [
  {
    code: "en",
    system: "en_US",
    bootstrapFailed: "Bootstrap failed: ",
    scanned: "23 candidate(s) classified.",
    moved: "Moved 19 item(s) to quarantine for safe review.",
    restored: (name) => `Restored ${name}.`,
    sourceGone: "Restore failed: Quarantine source no longer exists.",
    safeMode: "Safe Mode only",
    scanDemo: "Run Demo Scan",
  },
  {
    code: "ar",
    system: "ar_EG",
    bootstrapFailed: "فشل التهيئة: ",
    scanned: "تم تصنيف 23 عنصرًا.",
    moved: "تم نقل 19 عنصرًا إلى العزل للمراجعة الآمنة.",
    restored: (name) => `تمت استعادة ${name}.`,
    sourceGone: "فشلت الاستعادة: مصدر العزل لم يعد موجودًا.",
    safeMode: "الوضع الآمن فقط",
    scanDemo: "تشغيل الفحص التجريبي",
  },
];

const HERO_DEMO = ".hero-panel .button--secondary";
const EXECUTE = ".panel--plan .button--primary";
const RESTORED = "site-backup (1).zip";
const GONE = "gitlens-14.8.0.vsix";
const SELECT = ".field__select";
// What Orca says of a key itself.
const KEY_ECHO = /^((left|right) )?shift$|^tab$/;
const FORM = ".settings-form";

// Whether `texts` were said in this order, each within an utterance of its
// own (Orca says "notification" before each).
function saidInOrder(said, texts) {
  let at = 0;
  for (const text of texts) {
    while (at < said.length && !said[at].includes(text)) at += 1;
    if (at === said.length) return false;
    at += 1;
  }
  return true;
}

for (const texts of LANGUAGES) {
  describe(`a screen reader hears the status line: ${texts.code}`, () => {
    let app;
    let reader;

    before(async () => {
      ({ app, reader } = await openWithScreenReader(texts.system));
      await app.activate();
    });

    after(async () => {
      await app?.close();
    });

    // Does `act`, waits until the status line reads what `done` accepts, and
    // then until Orca has said every text the line showed meanwhile, in order.
    // Resolves with those texts.
    async function heard(act, done) {
      await app.watchStatus();
      const mark = reader.mark();
      await act();
      await app.waitForStatus(done);
      const shown = (await app.statusSeen()).slice(1);
      await reader.waitFor(
        `Orca to say ${JSON.stringify(shown)}`,
        (said) => saidInOrder(said, shown),
        mark,
      );
      return shown;
    }

    test("the start's failure is said", async () => {
      const failure = await app.waitForStatus((text) => text.startsWith(texts.bootstrapFailed));
      await reader.waitToSay(failure);
    });

    test("the scan's step and result are said", async () => {
      const shown = await heard(() => app.click(HERO_DEMO), texts.scanned);
      assert.equal(shown.length, 2, JSON.stringify(shown));
    });

    test("the run's step and result are said", async () => {
      const shown = await heard(() => app.click(EXECUTE), texts.moved);
      assert.equal(shown.length, 2, JSON.stringify(shown));
    });

    test("a restore's step and result are said", async () => {
      const button = () => app.rowControl(".stack-list__row--recovery", RESTORED, "button");
      const shown = await heard(async () => app.click(await button()), texts.restored(RESTORED));
      assert.equal(shown.length, 2, JSON.stringify(shown));
    });

    test("a restore whose quarantined item is gone is said to fail", async () => {
      const { recovery } = await app.bridge("bootstrap_payload");
      const item = recovery.find((candidate) => candidate.displayName === GONE);
      // Moved aside, never removed: it goes back into the quarantine, from
      // where the session's end puts it back in the demo workspace.
      const aside = path.join(app.home, GONE);
      fs.renameSync(item.quarantinePath, aside);
      try {
        const button = () => app.rowControl(".stack-list__row--recovery", GONE, "button");
        await heard(async () => app.click(await button()), texts.sourceGone);
      } finally {
        fs.renameSync(aside, item.quarantinePath);
      }
      // Said without taking the focus from the page.
      assert.equal(await app.evaluate("return document.hasFocus();"), true);
    });

    test("after a switch of language, the focus stays and Shift+Tab hears the new names", async () => {
      const other = LANGUAGES.find((language) => language !== texts);
      await app.showScreenAt(SCREEN_IDS.indexOf("settings"));
      const isFocused = (selector) =>
        app.evaluate(
          "return document.activeElement === document.querySelector(arguments[0]);",
          selector,
        );
      for (const [from, to] of [
        [texts, other],
        [other, texts],
      ]) {
        const top = await app.evaluate(
          "const form = document.querySelector(arguments[0]); form.scrollTop = 60; return form.scrollTop;",
          FORM,
        );
        await app.evaluate("document.querySelector(arguments[0]).focus();", SELECT);
        await app.click(`${SELECT} option[value="${to.code}"]`);
        await app.waitFor(
          `the language ${to.code}`,
          () => app.evaluate("return document.documentElement.lang;"),
          (lang) => lang === to.code,
        );
        assert.equal(await isFocused(SELECT), true, `the focus left the select for ${to.code}`);
        // Where the form was scrolled to, as far as it scrolls in the new language.
        const [kept, end] = await app.evaluate(
          "const form = document.querySelector(arguments[0]); return [form.scrollTop, form.scrollHeight - form.clientHeight];",
          FORM,
        );
        assert.equal(kept, Math.min(top, end));

        const mark = reader.mark();
        for (let presses = 0; presses < 8 && !(await isFocused(HERO_DEMO)); presses += 1) {
          await app.evaluate("window.__focusBefore = document.activeElement;");
          const pressed = reader.mark();
          await app.press("shift+Tab");
          await app.waitFor(
            "the focus to move",
            () => app.evaluate("return document.activeElement !== window.__focusBefore;"),
            (moved) => moved,
          );
          // Orca says what has the focus before the next key, as a user waits to
          // hear it: its own name, since a late word on the control before may
          // come after the key. A name Orca kept from before the switch never
          // comes, and the wait fails naming it.
          const name = await (await app.driver.switchTo().activeElement()).getAccessibleName();
          await reader.waitFor(
            `Orca to say "${name}", which has the focus`,
            (heard) => heard.some((line) => !KEY_ECHO.test(line) && line.includes(name)),
            pressed,
          );
        }
        assert.equal(await isFocused(HERO_DEMO), true);
        const said = await reader.waitFor(
          `Orca to say the names in ${to.code}`,
          (heard) => saidInOrder(heard, [to.safeMode, to.scanDemo]),
          mark,
        );
        const stale = said.filter((line) =>
          [from.safeMode, from.scanDemo].some((name) => line.includes(name)),
        );
        assert.deepEqual(stale, [], `names in ${from.code} after the switch to ${to.code}`);
      }
    });
  });
}
