// The window is dark from its first frame to the page, and so are the
// program's own GTK widgets over the page: seen on the X display's pixels, as
// a user sees them, by vantrel-screen-watch.

import assert from "node:assert/strict";
import { test } from "node:test";

import { AppWindow, SCREEN_IDS, watchScreen } from "./harness.mjs";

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

// Opens the language select's pop-up with a click as a user's, and watches it.
// First the start-up ends, with the update check's failure (`failed`, in the
// page's language): until then the page may change under the clicks.
async function openLanguageMenu(app, name, failed = "Bootstrap failed: ") {
  await app.waitForStatus((text) => text.startsWith(failed));
  await app.showScreenAt(SCREEN_IDS.indexOf("settings"));
  // WebKit's automation opens no pop-up of a select.
  const origin = await app.bridge("core.window.inner_position");
  const centre = await app.evaluate(`
    const box = document.querySelector(".field__select").getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`);
  const watch = await watchScreen(app, "popup", name, [
    origin.x + centre[0],
    origin.y + centre[1],
  ]);
  // The hand then moves onto it, to choose. Under Xvfb, a pop-up now and then
  // shows nothing of its items until the pointer moves over it.
  await watch.until("the pop-up mapped", () => watch.mapped());
  const { x, y, width, height } = watch.place();
  watch.point(x + Math.round(width / 2), y + Math.round(height / 2));
  // Its items drawn: no longer one plain colour.
  await watch.until("the pop-up drawn", (frames) => frames.some((f) => f.colour === null));
  return watch;
}

test("the language select's pop-up is dark like the page", async () => {
  const app = await AppWindow.open();
  try {
    const watch = await openLanguageMenu(app, "language-menu");
    await app.nextFrames();
    const frames = await watch.finish();
    const shown = frames.at(-1);
    assert.ok(shown.dark > 0.5 && !mostlyLight(shown), `the pop-up: ${JSON.stringify(shown)}`);
  } finally {
    await app.close();
  }
});

// Runs of the rows of pixels from 1 to height - 2 (inside the pop-up's
// frame) for which `marked(y)` holds, as [top, bottom) pairs; runs fewer than
// `gap` rows apart are one (the dots and marks of a script stand apart from
// its letters).
function runs(height, marked, gap = 1) {
  const found = [];
  for (let y = 1; y < height - 1; y += 1) {
    if (!marked(y)) continue;
    if (found.length && y - found.at(-1)[1] < gap) found.at(-1)[1] = y + 1;
    else found.push([y, y + 1]);
  }
  return found;
}

// The pop-up's rows as the screen shows them. Each row's text is light on the
// dark pop-up; the pointer then rests on each text in turn, which lights up
// its whole row in the theme's blue (seen at the right, where no text is).
async function menuRows(watch, name) {
  await watch.settled();
  const { width, height, x, y } = watch.place();
  const pixel = (shot, px, py) => {
    const at = (py * shot.width + px) * shot.channels;
    return [shot.pixels[at], shot.pixels[at + 1], shot.pixels[at + 2]];
  };
  const shown = await watch.frame(`${name}-texts`);
  const texts = runs(
    height,
    (py) => {
      for (let px = 4; px < width * 0.6; px += 1) {
        if (Math.min(...pixel(shown, px, py)) >= 0x90) return true;
      }
      return false;
    },
    4,
  );
  const side = Math.round(width * 0.8);
  const rows = [];
  for (const [index, [top, bottom]] of texts.entries()) {
    watch.point(x + side, y + Math.floor((top + bottom) / 2));
    await watch.settled();
    const lit = await watch.frame(`${name}-row-${index + 1}`);
    const blue = runs(height, (py) => {
      const [r, , b] = pixel(lit, side, py);
      return b - r >= 40;
    });
    rows.push(blue.find(([from, to]) => from <= top && bottom <= to) ?? null);
  }
  return { height, texts, rows };
}

// A system whose fonts draw the six languages' names (on a Chinese one, the
// Chinese font comes first), and its start-up's failure in its language.
for (const [system, options, failed] of [
  ["an English system", {}, "Bootstrap failed: "],
  ["a Chinese system", { language: null, locale: "zh_CN.UTF-8" }, "初始化失败："],
]) {
  test(`the language pop-up shows its rows whole and even, on ${system}`, async () => {
    const app = await AppWindow.open(options);
    try {
      const name = `language-rows-${options.locale ?? "C.UTF-8"}`;
      const watch = await openLanguageMenu(app, name, failed);
      const { height, texts, rows } = await menuRows(watch, name);
      await watch.finish();
      const seen = `the pop-up of ${height}px: texts at ${JSON.stringify(texts)}, rows at ${JSON.stringify(rows)}`;
      assert.equal(texts.length, 6, seen);
      const whole = rows.every((row, index) => {
        const [top, bottom] = texts[index];
        return row !== null && row[0] <= top && bottom <= row[1];
      });
      assert.ok(whole, `each row holds its text: ${seen}`);
      const heights = new Set(rows.map(([top, bottom]) => bottom - top));
      const steps = new Set(rows.slice(1).map(([top], index) => top - rows[index][0]));
      assert.ok(heights.size === 1 && steps.size === 1, `rows of one height, evenly: ${seen}`);
      assert.ok(rows.at(-1)[1] <= height - 1, `the last row ends inside the frame: ${seen}`);
    } finally {
      await app.close();
    }
  });
}
