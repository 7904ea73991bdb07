// What a screen reader says of the status line, in English and in Arabic:
// Orca, listening to the program's window, says every text that a flow puts
// in the line, in the order the line shows them, wherever the focus is: the
// start's failure (offline, its update check fails), the demo scan, its run,
// a restore, and a restore whose quarantined item is gone.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { AppWindow, startOnDisplay } from "./harness.mjs";
import { startScreenReader } from "./screen-reader.mjs";

const LANGUAGES = [
  {
    code: "en",
    system: "en_US",
    bootstrapFailed: "Bootstrap failed: ",
    scanned: "23 candidate(s) classified.",
    moved: "Moved 19 item(s) to quarantine for safe review.",
    restored: (name) => `Restored ${name}.`,
    sourceGone: "Restore failed: Quarantine source no longer exists.",
  },
  {
    code: "ar",
    system: "ar_EG",
    bootstrapFailed: "فشل التهيئة: ",
    scanned: "تم تصنيف 23 عنصرًا.",
    moved: "تم نقل 19 عنصرًا إلى العزل للمراجعة الآمنة.",
    restored: (name) => `تمت استعادة ${name}.`,
    sourceGone: "فشلت الاستعادة: مصدر العزل لم يعد موجودًا.",
  },
];

const HERO_DEMO = ".hero-panel .button--secondary";
const EXECUTE = ".panel--plan .button--primary";
const RESTORED = "site-backup (1).zip";
const GONE = "gitlens-14.8.0.vsix";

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
      app = await AppWindow.open({
        language: texts.system,
        beforeStart: async (opened) => {
          reader = await startScreenReader(opened);
          await startOnDisplay(opened, "openbox", [], "ignore");
          return reader.environment;
        },
      });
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
  });
}
