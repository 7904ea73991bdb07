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
//   page to the second animation frame after its 23 findings are in the
//   page, the frame that shows them having been made; and of that, the part
//   until they are in the page (command, answer and React's render);
// - demo scan to findings on the screen: from the click to the first frame
//   of the window that has gained at least four fifths of the light pixels
//   that the screenshot of the findings has over the ready page;
// - the headless driver's demo scan in the same home, timed as its whole
//   process, start-up included.
// A figure that a round cannot give is left out, and the round says why; a
// round that fails is skipped with its reason, and the run goes on.
//
// usage (through bench/window): node bench/window.mjs ROUNDS

import fs from "node:fs";

import {
  AppWindow,
  environmentFor,
  headless,
  makeHome,
  watchScreen,
} from "../apps/desktop/tests/e2e/harness.mjs";
import { decodePng } from "../apps/desktop/tests/e2e/ink.mjs";

const READY = "Ready. Run a focused scan or use the seeded demo workspace.";
const LOADING = "Workspace is loading.";
const FAILED = "Bootstrap failed: ";
const rounds = Number(process.argv[2] ?? 9);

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

async function windowRound(home, round) {
  let screen;
  const app = await AppWindow.open({
    home,
    early: true,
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
    const before = screen.frames().at(-1).light;
    const demo = ".hero-panel .button--secondary";
    await app.evaluate(
      `const now = () => performance.now();
      const times = {};
      document.querySelector(arguments[0]).addEventListener(
        "click", () => (times.pressed = now()), { capture: true, once: true });
      window.__scanShown = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          if (document.querySelectorAll(".finding-row").length !== 23) return;
          watch.disconnect();
          const inPage = now() - times.pressed;
          const pressed = performance.timeOrigin + times.pressed;
          requestAnimationFrame(() => requestAnimationFrame(() =>
            resolve({ inPage, shown: now() - times.pressed, pressed })));
        });
        watch.observe(document.body, { childList: true, subtree: true });
      });`,
      demo,
    );
    await app.click(demo, "Run Demo Scan");
    const { inPage, shown, pressed } = await app.driver.executeAsyncScript(
      "window.__scanShown.then(arguments[arguments.length - 1]);",
    );
    await app.waitForStatus("23 candidate(s) classified.");
    const foundLight = await screenshotLight(app);
    if (foundLight - before < 0.001) {
      throw new Error(`the findings add no text: light ${before} before, ${foundLight} after`);
    }
    const isFound = (frame) =>
      frame.at >= pressed && frame.light - before >= 0.8 * (foundLight - before);
    await screen.until("the findings", (frames) => frames.some(isFound));
    const found = screen.frames().find(isFound);
    await screen.finish();

    const navigation = (await app.evaluate("return performance.timeOrigin;")) - app.launchedAt;
    return {
      notes,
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

async function headlessRound(home) {
  const started = performance.now();
  const { report } = await headless(environmentFor(home, null), "run_scan", { mode: "demo" });
  if (report.findings.length !== 23) throw new Error(`${report.findings.length} findings`);
  return performance.now() - started;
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
const ms = (value) => (value === null || value === undefined ? "-" : `${value.toFixed(0)} ms`);

const home = makeHome();
const results = [];
const skipped = [];
try {
  console.log(["round", ...columns.map(([, title]) => title)].join(" | "));
  for (let round = 1; round <= rounds; ++round) {
    let result;
    try {
      result = await windowRound(home, round);
      result.headless = await headlessRound(home);
    } catch (failure) {
      // The first line says what failed; the session's log stays in the build folder.
      const reason = String(failure.message).split("\n")[0];
      skipped.push(round);
      console.log(`${round} | skipped: ${reason}`);
      continue;
    }
    results.push({ round, ...result });
    const notes = result.notes.length ? ` (${result.notes.join("; ")})` : "";
    console.log([round, ...columns.map(([key]) => ms(result[key]))].join(" | ") + notes);
  }
} finally {
  fs.rmSync(home, { recursive: true, force: true });
}
const warm = results.filter((result) => result.round > 1);
if (warm.length) {
  const of = (key) => {
    const values = warm.map((result) => result[key]).filter((value) => value !== null);
    return values.length ? ms(median(values)) : "-";
  };
  const rows = warm.map((result) => result.round).join(", ");
  console.log(`median of rounds ${rows} | ${columns.map(([key]) => of(key)).join(" | ")}`);
}
if (skipped.length) console.log(`skipped rounds: ${skipped.join(", ")} (reasons above)`);
if (results.length === 0) process.exitCode = 1;
