// The real window's times, round by round. Each round starts Xvfb, the
// screen watcher, the driver and the program anew, in one home for the whole
// run: the first round meets cold caches (the web view's and Mesa's shader
// cache), the later ones warm, as a returning user does. Measured, in the
// page and on the X screen (vantrel-screen-watch, watching before the program
// starts, sees every frame as a user does):
// - start to the ready page: from the session request, which starts the
//   program, to the status line's "Ready", or to the offline update check's
//   failure where the page went straight to it (React may put both texts in
//   one render); and of that, the part before the page's navigation began
//   (the page's time origin);
// - start to text on the screen: to the first frame of the window that holds
//   at least half the light (text) pixels of the ready page's screenshot;
// - demo scan to findings shown: from the click on "Run Demo Scan" in the
//   page to the second animation frame after the scan's findings are in the
//   page (as many rows as its status line counts), the frame that shows them
//   having been made; and of that, the part until they are in the page
//   (command, answer and React's render);
// - demo scan to findings on the screen: from the click to the first frame
//   of the window that has gained at least four fifths of the light pixels
//   that the screenshot of the findings has over the ready page;
// - the headless driver's demo scan in the same home, timed as its whole
//   process, start-up included.
// A figure that a round cannot give is left out, and the round says why; a
// round that fails is skipped with its reason, and the run goes on.
//
// With VANTREL_PROGRAM_BEFORE and VANTREL_INVOKE_BEFORE (bench/window
// --before), each round times that program too, in a home of its own, the two
// one after the other (the before program first in odd rounds, second in even
// ones), and prints each figure of the program against the before program's
// in the same round.
//
// usage (through bench/window): node bench/window.mjs ROUNDS

import { execFile } from "node:child_process";
import fs from "node:fs";
import { promisify } from "node:util";

import {
  AppWindow,
  environmentFor,
  invokeProgram,
  makeHome,
  program,
  watchScreen,
} from "../apps/desktop/tests/e2e/harness.mjs";
import { decodePng } from "../apps/desktop/tests/e2e/ink.mjs";

const READY = "Ready. Run a focused scan or use the seeded demo workspace.";
const LOADING = "Workspace is loading.";
const FAILED = "Bootstrap failed: ";
const rounds = Number(process.argv[2] ?? 9);
const runFile = promisify(execFile);

const after = { name: "after", program, invoke: invokeProgram };
const before = process.env.VANTREL_PROGRAM_BEFORE
  ? {
      name: "before",
      program: process.env.VANTREL_PROGRAM_BEFORE,
      invoke: process.env.VANTREL_INVOKE_BEFORE,
    }
  : null;

const median = (values) => {
  const sorted = values.toSorted((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The share of light pixels (all three channels 0xc0 or more), as the screen
// watcher counts them: the page's text, light on its dark background.
async function screenshotLight(app) {
  await app.nextFrames();
  const { pixels, channels } = decodePng(await app.shot());
  let light = 0;
  for (let i = 0; i < pixels.length; i += channels) {
    if (pixels[i] >= 0xc0 && pixels[i + 1] >= 0xc0 && pixels[i + 2] >= 0xc0) light += 1;
  }
  return light / (pixels.length / channels);
}

async function windowRound(home, round, binary) {
  let screen;
  const app = await AppWindow.open({
    home,
    early: true,
    binary,
    beforeStart: async (opened) => (screen = await watchScreen(opened, "window", `bench-${round}`)),
  });
  const notes = [];
  try {
    // Offline, the start ends in the update check's failure.
    const log = await app.waitFor(
      "the start-up",
      () => app.statusLog(),
      (entries) => entries?.some((entry) => entry.text.startsWith(FAILED)),
    );
    const ready = log.find((entry) => entry.text === READY || entry.text.startsWith(FAILED));
    let readyAt = null;
    if (log[0].text === LOADING) readyAt = ready.at - app.launchedAt;
    else notes.push(`the page was shown before the session began (first seen: "${log[0].text}")`);

    const readyLight = await screenshotLight(app);
    const isText = (frame) => frame.light >= readyLight / 2;
    await screen.until("the page's text", (frames) => frames.some(isText));
    const text = screen.frames().find(isText);

    // The ready page as the screen shows it just before the click.
    const lightBefore = screen.frames().at(-1).light;
    const demo = ".hero-panel .button--secondary";
    // The findings are in the page when the list last changed its number of
    // rows before the status line counted that many (a program scans the
    // demo workspace of the tree it was built from, which need not hold the
    // same findings); at once when the status line says that the scan failed.
    await app.evaluate(
      `const now = () => performance.now();
      const times = {};
      const status = document.querySelector(".sidebar .brand-block p");
      document.querySelector(arguments[0]).addEventListener(
        "click", () => (times.pressed = now()), { capture: true, once: true });
      window.__scanShown = new Promise((resolve) => {
        let rows = 0;
        let rowsAt = null;
        let shownAt = null;
        const settle = () => {
          const text = status.textContent;
          if (text.startsWith("Scan failed: ")) {
            watch.disconnect();
            resolve({ failed: text });
            return;
          }
          const counted = text.match(/^(\\d+) candidate\\(s\\) classified\\.$/);
          if (counted === null || Number(counted[1]) !== rows) return;
          if (rows > 0 && shownAt === null) return;
          watch.disconnect();
          resolve({
            count: rows,
            status: text,
            inPage: rowsAt - times.pressed,
            shown: shownAt - times.pressed,
            pressed: performance.timeOrigin + times.pressed,
          });
        };
        const watch = new MutationObserver(() => {
          if (times.pressed === undefined) return;
          const count = document.querySelectorAll(".finding-row").length;
          if (count !== rows) {
            // The second animation frame after they are in the page: the
            // frame that shows them has been made.
            const at = (rowsAt = now());
            rows = count;
            shownAt = null;
            requestAnimationFrame(() => requestAnimationFrame(() => {
              if (rowsAt !== at) return;
              shownAt = now();
              settle();
            }));
          }
          settle();
        });
        watch.observe(document.body, { childList: true, subtree: true, characterData: true });
      });`,
      demo,
    );
    await app.click(demo, "Run Demo Scan");
    const scan = await app.driver.executeAsyncScript(
      "window.__scanShown.then(arguments[arguments.length - 1]);",
    );
    if (scan.failed) throw new Error(`the demo scan failed: ${scan.failed}`);
    const { count, inPage, shown, pressed } = scan;
    if (count === 0) throw new Error(`the demo scan found nothing: "${scan.status}"`);
    const foundLight = await screenshotLight(app);
    if (foundLight - lightBefore < 0.001) {
      throw new Error(`the findings add no text: light ${lightBefore} before, ${foundLight} after`);
    }
    const isFound = (frame) =>
      frame.at >= pressed && frame.light - lightBefore >= 0.8 * (foundLight - lightBefore);
    await screen.until("the findings", (frames) => frames.some(isFound));
    const found = screen.frames().find(isFound);
    await screen.finish();

    const navigation = (await app.evaluate("return performance.timeOrigin;")) - app.launchedAt;
    return {
      notes,
      count,
      ready: readyAt,
      navigation,
      textShown: text.at - app.launchedAt,
      shown,
      inPage,
      scanOnScreen: found.at - pressed,
    };
  } finally {
    await app.close();
  }
}

// The headless driver's demo scan as a whole process; it finds what the
// window's scan found.
async function headlessRound(home, invoke, count) {
  const started = performance.now();
  const { stdout } = await runFile(invoke, ["run_scan", JSON.stringify({ mode: "demo" })], {
    env: environmentFor(home, null),
    maxBuffer: 64 * 1024 * 1024,
  });
  const elapsed = performance.now() - started;
  const { findings } = JSON.parse(stdout).report;
  if (findings.length !== count) {
    throw new Error(`the headless scan found ${findings.length}, the window's ${count}`);
  }
  return elapsed;
}

async function round(subject, number) {
  const result = await windowRound(subject.home, number, subject.program);
  result.headless = await headlessRound(subject.home, subject.invoke, result.count);
  return result;
}

const columns = [
  ["ready", "start to ready page"],
  ["navigation", "of which before navigation"],
  ["textShown", "start to text on the screen"],
  ["shown", "demo scan to findings shown"],
  ["inPage", "of which until in the page"],
  ["scanOnScreen", "demo scan to findings on the screen"],
  ["headless", "headless demo scan"],
];
const given = (value) => value !== null && value !== undefined;
const ms = (value) => (given(value) ? `${value.toFixed(0)} ms` : "-");
const ratio = (value) => (given(value) ? value.toFixed(2) : "-");
const range = (values, format) =>
  values.length === 0
    ? "-"
    : `${format(median(values))} (${format(Math.min(...values))} - ${format(Math.max(...values))})`;

const subjects = before ? [before, after] : [after];
for (const subject of subjects) subject.home = makeHome();
const results = [];
const skipped = [];
try {
  const label = before ? "round | program" : "round";
  console.log([label, ...columns.map(([, title]) => title)].join(" | "));
  for (let number = 1; number <= rounds; ++number) {
    // The before program first in odd rounds, second in even ones.
    const order = number % 2 ? subjects : subjects.toReversed();
    const row = { round: number };
    try {
      for (const subject of order) row[subject.name] = await round(subject, number);
    } catch (failure) {
      // The first line says what failed; the session's log stays in the build folder.
      const reason = String(failure.message).split("\n")[0];
      skipped.push(number);
      console.log(`${number} | skipped: ${reason}`);
      continue;
    }
    results.push(row);
    for (const subject of order) {
      const result = row[subject.name];
      const notes = result.notes.length ? ` (${result.notes.join("; ")})` : "";
      const head = before ? [number, subject.name] : [number];
      console.log([...head, ...columns.map(([key]) => ms(result[key]))].join(" | ") + notes);
    }
    if (before) {
      const ratios = columns.map(([key]) =>
        given(row.after[key]) && given(row.before[key]) ? row.after[key] / row.before[key] : null,
      );
      row.ratios = Object.fromEntries(columns.map(([key], index) => [key, ratios[index]]));
      console.log([number, "after / before", ...ratios.map(ratio)].join(" | "));
    }
  }
} finally {
  for (const subject of subjects) fs.rmSync(subject.home, { recursive: true, force: true });
}
const warm = results.filter((row) => row.round > 1);
if (warm.length) {
  const rows = warm.map((row) => row.round).join(", ");
  const values = (pick, key) =>
    warm
      .map(pick)
      .filter((row) => given(row[key]))
      .map((r) => r[key]);
  for (const subject of subjects) {
    const of = (key) =>
      range(
        values((row) => row[subject.name], key),
        ms,
      );
    const head = before ? [`rounds ${rows}`, subject.name] : [`rounds ${rows}`];
    console.log([...head, ...columns.map(([key]) => of(key))].join(" | "));
  }
  if (before) {
    const of = (key) =>
      range(
        values((row) => row.ratios, key),
        ratio,
      );
    console.log(
      [`rounds ${rows}`, "after / before", ...columns.map(([key]) => of(key))].join(" | "),
    );
  }
  console.log("(median, then the least and the most)");
}
if (skipped.length) console.log(`skipped rounds: ${skipped.join(", ")} (reasons above)`);
if (results.length === 0) process.exitCode = 1;
