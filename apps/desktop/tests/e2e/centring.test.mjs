// The window opens in the middle of the work area, its frame and title bar
// included, on every start: under a window manager (openbox) that frames it as
// it maps and under one that comes only once it is shown, on an idle X server
// and on a busy one, and on a display without a window manager. Where it
// stands is read from the X server by vantrel-screen-watch, as a user sees it.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { AppWindow, startOnDisplay } from "./harness.mjs";

const screenWatch = process.env.VANTREL_SCREEN_WATCH;
const runFile = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// {manager, workarea, windows: [{frame, inner}]}, rectangles as [x, y, width, height].
async function place(app) {
  const { stdout } = await runFile(screenWatch, ["place", "Vantrel"], {
    env: { ...process.env, DISPLAY: app.display },
  });
  return JSON.parse(stdout);
}

// Openbox; resolves once it manages the screen.
async function startWindowManager(app) {
  const manager = await startOnDisplay(app, "openbox", [], "ignore");
  await app.waitFor(
    "openbox to manage the screen",
    async () => ({ ...(await place(app)), ended: manager.exitCode }),
    (seen) => seen.manager === "Openbox" || seen.ended !== null,
  );
  assert.equal(manager.exitCode, null, "openbox ended at its start");
}

// Grabs of the whole screen one after another, as a screen recorder makes
// them, until the session ends.
async function keepServerBusy(app) {
  const load = await startOnDisplay(app, screenWatch, ["busy"], ["pipe", "pipe", "ignore"]);
  await new Promise((resolve, reject) => {
    load.once("exit", (code) => reject(new Error(`vantrel-screen-watch busy ended with ${code}`)));
    load.stdout.once("data", resolve);
  });
}

// The window's place once the window manager has framed it and it holds
// still over half a second.
async function settledPlace(app, framed) {
  let last = null;
  const seen = await app.waitFor(
    "the window to stand still",
    async () => {
      await sleep(250);
      const now = await place(app);
      const [window] = now.windows;
      const steady =
        now.windows.length === 1 &&
        (!framed || window.frame[3] > window.inner[3]) &&
        JSON.stringify(now) === JSON.stringify(last);
      last = now;
      return { now, steady };
    },
    ({ steady }) => steady,
  );
  return seen.now;
}

// What is wrong with a window's place: "" when it is centred on the work
// area (within a pixel, for an odd difference) at its inner size.
function misplacement({ workarea, windows: [{ frame, inner }] }, framed) {
  const problems = [];
  const [areaX, areaY, areaWidth, areaHeight] = workarea;
  const [x, y, width, height] = frame;
  if (
    Math.abs(2 * x + width - (2 * areaX + areaWidth)) > 2 ||
    Math.abs(2 * y + height - (2 * areaY + areaHeight)) > 2
  ) {
    problems.push(
      `frame ${width}x${height}+${x}+${y} not centred on ` +
        `${areaWidth}x${areaHeight}+${areaX}+${areaY}`,
    );
  }
  if (inner[2] !== 1180 || inner[3] !== 756) problems.push(`inner size ${inner[2]}x${inner[3]}`);
  // With a window manager the frame holds a title bar above the page.
  if (framed && !(height > inner[3] && inner[1] > y)) problems.push("no title bar in the frame");
  return problems.join(", ");
}

// Each start in a fresh home. The window manager is there before the program
// ("first"), comes once the page is shown ("late"), or never ("none"). Most
// starts are under a busy X server: there the program reads its first events
// late, and about one start in four or five finds the window manager in the
// middle of framing the window.
const starts = [
  { manager: "none", busy: false },
  ...Array(2).fill({ manager: "first", busy: false }),
  ...Array(8).fill({ manager: "first", busy: true }),
  { manager: "late", busy: false },
  { manager: "late", busy: true },
];

test("the window opens centred on the work area, frame included, on every start", async () => {
  assert.ok(screenWatch, "the suite needs VANTREL_SCREEN_WATCH (vantrel-screen-watch)");
  const misplaced = [];
  for (const [index, { manager, busy }] of starts.entries()) {
    const app = await AppWindow.open({
      beforeStart: async (opened) => {
        if (busy) await keepServerBusy(opened);
        if (manager === "first") await startWindowManager(opened);
      },
    });
    try {
      if (manager === "late") await startWindowManager(app);
      const framed = manager !== "none";
      const seen = await settledPlace(app, framed);
      const problem = misplacement(seen, framed);
      if (problem) {
        misplaced.push(`start ${index + 1} (${manager}${busy ? ", busy" : ""}): ${problem}`);
      }
    } finally {
      await app.close();
    }
  }
  assert.deepEqual(misplaced, [], `${misplaced.length} of ${starts.length} starts misplaced`);
});
