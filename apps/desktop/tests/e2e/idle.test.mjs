// A window that shows nothing new draws nothing: after a key that scrolls a
// list has done its work, the X screen (vantrel-screen-watch sees every frame
// drawn into the window) gets no frame while the user only reads. The keys
// are pressed on the X server under a window manager, as a keyboard does.

import assert from "node:assert/strict";
import { test } from "node:test";

import { AppWindow, SCREEN_IDS, sleep, startOnDisplay, watchScreen } from "./harness.mjs";

test("after a key scrolls the findings, the window draws no frame while nothing changes", async () => {
  let screen;
  const app = await AppWindow.open({
    beforeStart: async (opened) => {
      await startOnDisplay(opened, "openbox", [], "ignore");
      screen = await watchScreen(opened, "window", "idle");
    },
  });
  try {
    await app.waitForStatus((text) => text.startsWith("Bootstrap failed: "));
    await app.click(".hero-panel .button--secondary");
    await app.waitForStatus("23 candidate(s) classified.");
    await app.showScreenAt(SCREEN_IDS.indexOf("smart-clean"));
    await app.activate();
    await app.evaluate('document.querySelector(".finding-list").focus();');
    await screen.settled();

    await app.press("Down");
    // A keyboard scroll is animated: done once the list has held its place
    // for a fifth of a second.
    let place = null;
    await app.waitFor(
      "the findings to scroll and stop",
      async () => {
        await sleep(200);
        return app.evaluate('return document.querySelector(".finding-list").scrollTop;');
      },
      (top) => {
        const still = top > 0 && top === place;
        place = top;
        return still;
      },
    );
    await app.nextFrames();
    const from = Date.now();
    await sleep(5000);
    const drawn = screen.frames().map((frame) => Math.round(frame.at - from));
    const idle = drawn.filter((at) => at >= 0);
    assert.equal(
      idle.length,
      0,
      `frames drawn while nothing changed, at ${idle.slice(0, 8).join(", ")} ... ${idle.at(-1)} ms`,
    );
  } finally {
    await app.close();
  }
});
