// The window layer applies the application context it is given, not GTK's
// and WebKit's defaults: the program with its own context, and the window
// probe, the same layer with some of those values changed.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { AppWindow, program } from "./harness.mjs";

const probe = process.env.VANTREL_WINDOW_PROBE;

// What the window, the page and the home show of the context's values.
async function observe(app) {
  const { width, height } = await app.driver.manage().window().getRect();
  const page = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    fetch("/index.html").then((answer) => done({
      userAgent: navigator.userAgent,
      policy: answer.headers.get("Content-Security-Policy"),
    }));`);
  return {
    size: [width, height],
    title: await app.bridge("core.window.title"),
    decorated: await app.bridge("core.window.is_decorated"),
    skipTaskbar: await app.bridge("core.window.is_skip_taskbar"),
    theme: await app.bridge("core.window.theme"),
    userAgent: page.userAgent,
    policy: page.policy,
    storageKept: fs.existsSync(path.join(app.home, "data", "com.quorvel.vantrel")),
  };
}

test("the window and the web view take their values from the context", async () => {
  assert.ok(probe, "the suite needs VANTREL_WINDOW_PROBE (the window probe of the same build)");
  const cases = [
    [
      program,
      {
        size: [1180, 756],
        title: "Vantrel",
        decorated: true,
        skipTaskbar: false,
        theme: "dark",
        policy: null,
        storageKept: true,
      },
    ],
    [
      probe,
      {
        size: [1000, 700],
        title: "Window probe",
        decorated: false,
        skipTaskbar: true,
        theme: "light",
        userAgent: "VantrelProbe/1.0",
        policy: "default-src 'self'; style-src 'self' 'unsafe-inline'",
        storageKept: false,
      },
    ],
  ];
  for (const [binary, expected] of cases) {
    const app = await AppWindow.open({ binary });
    try {
      const seen = await observe(app);
      // The program names no user agent: WebKit's own.
      if (expected.userAgent === undefined) {
        assert.match(seen.userAgent, /AppleWebKit/);
        delete seen.userAgent;
      }
      assert.deepEqual(seen, expected, path.basename(binary));
    } finally {
      await app.close();
    }
  }
});

// On an Arabic system the page follows the system's language, right to left,
// and its figures stay in Latin digits: WebKit writes a number field's digits
// in the web view's language, as it formats the page's numbers by default.
test("the web view takes the system's language with Latin digits", async () => {
  const app = await AppWindow.open({ language: "ar_EG" });
  try {
    const page = await app.waitFor(
      "the page in the system's language",
      () =>
        app.driver.executeScript(`return {
          language: navigator.language.slice(0, 2),
          lang: document.documentElement.lang,
          dir: document.documentElement.dir,
          digits: new Intl.NumberFormat().format(1234567890),
        }`),
      (seen) => seen.lang === "ar",
    );
    assert.deepEqual(page, { language: "ar", lang: "ar", dir: "rtl", digits: "1,234,567,890" });
  } finally {
    await app.close();
  }
});
