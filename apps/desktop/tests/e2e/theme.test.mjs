// The window is dark from its first frame to the page, and so are the
// program's own GTK widgets over the page: seen on the X display's pixels, as
// a user sees them, by vantrel-screen-watch.

import assert from "node:assert/strict";
import { test } from "node:test";

import { AppWindow, watchScreen } from "./harness.mjs";

// The colour at the top of the page's own background, as "#rrggbb": the first
// stop of its gradient, under the glows.
async function pageTopColour(app) {
  const layers = await app.evaluate(
    "return getComputedStyle(document.documentElement).backgroundImage;",
  );
  const gradient = layers.slice(layers.lastIndexOf("linear-gradient("));
  const [, ...channels] = gradient.match(/rgb\((\d+), (\d+), (\d+)\)/) ?? [];
  assert.equal(channels.length, 3, `no colour in ${layers}`);
  return `#${channels.map((value) => Number(value).toString(16).padStart(2, "0")).join("")}`;
}

// A white page is a frame that is mostly light; the page's own text is not.
const mostlyLight = (frame) => frame.light > 0.25;

test("the window is dark from its first frame, in the page's colour", async () => {
  let watch;
  const app = await AppWindow.open({
    beforeStart: async (opened) => (watch = await watchScreen(opened, "window", "start")),
  });
  try {
    // Until the page has painted: then the window's frames are no longer one
    // plain colour.
    await watch.until("the page painted", (frames) => frames.some((f) => f.colour === null));
    await app.nextFrames();
    const frames = await watch.finish();
    assert.deepEqual(frames.filter(mostlyLight), [], "no frame up to the page is white");
    // Before the page, the window shows one colour: the page's own.
    const top = await pageTopColour(app);
    const plain = frames.filter((frame) => frame.colour !== null);
    assert.ok(
      frames[0].colour !== null && plain.every((frame) => frame.colour === top),
      `frames before the page: ${JSON.stringify(plain)}, the page's colour ${top}`,
    );
  } finally {
    await app.close();
  }
});

test("the language select's pop-up is dark like the page", async () => {
  const app = await AppWindow.open();
  try {
    await app.showScreen("Settings");
    // A click as a user's: WebKit's automation opens no pop-up of a select.
    const origin = await app.bridge("core.window.inner_position");
    const centre = await app.evaluate(`
      const box = document.querySelector(".field__select").getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`);
    const watch = await watchScreen(app, "popup", "language-menu", [
      origin.x + centre[0],
      origin.y + centre[1],
    ]);
    // Its items drawn: no longer one plain colour.
    await watch.until("the pop-up drawn", (frames) => frames.some((f) => f.colour === null));
    await app.nextFrames();
    const frames = await watch.finish();
    const shown = frames.at(-1);
    assert.ok(shown.dark > 0.5 && !mostlyLight(shown), `the pop-up: ${JSON.stringify(shown)}`);
  } finally {
    await app.close();
  }
});
