// The window is dark from its first frame to the page, and so are the
// program's own GTK widgets over the page: seen on the X display's pixels, as
// a user sees them, by vantrel-screen-watch.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { AppWindow, screenshotDir } from "./harness.mjs";

const screenWatch = process.env.VANTREL_SCREEN_WATCH;

// Watches the first window of `kind` that maps on the app's display from now
// on: "window", or "popup" after a click at `click` ([x, y] on the screen).
// Its first and last frames become screenshots `<name>-first.png` and
// `<name>-last.png`. Ended with the session.
async function watchScreen(app, kind, name, click = []) {
  assert.ok(screenWatch, "the suite needs VANTREL_SCREEN_WATCH (vantrel-screen-watch)");
  fs.mkdirSync(screenshotDir, { recursive: true });
  const shots = ["first", "last"].map((which) => path.join(screenshotDir, `${name}-${which}.png`));
  const child = spawn(screenWatch, [kind, ...shots, ...click.map(String)], {
    env: { ...process.env, DISPLAY: app.display },
    stdio: ["pipe", "pipe", "pipe"],
  });
  app.started.push(child);
  const lines = [];
  let pending = "";
  let errors = "";
  child.stdout.setEncoding("utf8").on("data", (chunk) => {
    pending += chunk;
    const complete = pending.split("\n");
    pending = complete.pop();
    lines.push(...complete);
  });
  child.stderr.setEncoding("utf8").on("data", (chunk) => (errors += chunk));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const frames = () => lines.filter((line) => line.startsWith("{")).map((line) => JSON.parse(line));
  const watch = {
    frames,
    // Waits until the frames seen so far satisfy `accept`.
    until: (what, accept) =>
      app.waitFor(`the screen: ${what}`, async () => ({ lines: [...lines], errors }), () =>
        accept(frames()),
      ),
    // Stops watching; resolves with every frame seen.
    async finish() {
      child.stdin.end();
      const code = await exited;
      assert.equal(code, 0, `vantrel-screen-watch ended with ${code}: ${errors}`);
      return frames();
    },
  };
  await app.waitFor(
    "vantrel-screen-watch to watch the display",
    async () => ({ lines: [...lines], errors, ended: child.exitCode }),
    (seen) => seen.lines.includes("watching") || seen.ended !== null,
  );
  assert.ok(lines.includes("watching"), `vantrel-screen-watch did not start: ${errors}`);
  return watch;
}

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
