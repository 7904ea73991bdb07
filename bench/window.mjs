// The real window's times, round by round. Each round starts Xvfb, the
// driver and the program anew, in one home for the whole run: the first
// round meets cold caches (the web view's and Mesa's shader cache), the later
// ones warm, as a returning user does. Measured:
// - start to "Ready": from the session request, which starts the program, to
//   the status line's "Ready" (read from the log the page keeps of it, since
//   the failing update check replaces it at once); and of that, the part
//   before the page's navigation began (the page's time origin);
// - demo scan to findings shown: from the click on "Run Demo Scan" in the
//   page to the second animation frame after its 23 findings are in the
//   page, the frame that shows them having been made; and of that, the part
//   until they are in the page (command, answer and React's render);
// - the headless driver's demo scan in the same home, timed as its whole
//   process, start-up included.
//
// usage (through bench/window): node bench/window.mjs ROUNDS

import fs from "node:fs";

import {
  AppWindow,
  environmentFor,
  headless,
  makeHome,
} from "../apps/desktop/tests/e2e/harness.mjs";

const READY = "Ready. Run a focused scan or use the seeded demo workspace.";
const rounds = Number(process.argv[2] ?? 9);

const median = (values) => {
  const sorted = values.toSorted((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function windowRound(home) {
  const app = await AppWindow.open({ home, early: true });
  try {
    const log = await app.waitFor(
      "the start-up",
      () => app.statusLog(),
      (entries) => entries.some((entry) => entry.text.startsWith("Bootstrap failed")),
    );
    const ready = log.find((entry) => entry.text === READY);
    if (ready === undefined || log[0].text !== "Workspace is loading.") {
      throw new Error(`the watch began too late to see "Ready": ${JSON.stringify(log)}`);
    }

    const demo = ".hero-panel .button--secondary";
    await app.evaluate(`
      const now = () => performance.now();
      const times = {};
      document.querySelector(arguments[0]).addEventListener(
        "click", () => (times.pressed = now()), { capture: true, once: true });
      window.__scanShown = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          if (document.querySelectorAll(".finding-row").length !== 23) return;
          watch.disconnect();
          const inPage = now() - times.pressed;
          requestAnimationFrame(() =>
            requestAnimationFrame(() => resolve({ inPage, shown: now() - times.pressed })));
        });
        watch.observe(document.body, { childList: true, subtree: true });
      });`, demo);
    await app.click(demo, "Run Demo Scan");
    const { inPage, shown } = await app.driver.executeAsyncScript(
      "window.__scanShown.then(arguments[arguments.length - 1]);",
    );
    await app.waitForStatus("23 candidate(s) classified.");
    const navigation = (await app.evaluate("return performance.timeOrigin;")) - app.launchedAt;
    return { ready: ready.at - app.launchedAt, navigation, shown, inPage };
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

const home = makeHome();
const results = [];
const columns = ["ready", "navigation", "shown", "inPage", "headless"];
const ms = (value) => `${value.toFixed(0)} ms`;
try {
  console.log(
    "round | start to Ready | of which before navigation | demo scan to findings shown | " +
      "of which until in the page | headless demo scan",
  );
  for (let round = 1; round <= rounds; ++round) {
    const result = await windowRound(home);
    result.headless = await headlessRound(home);
    results.push(result);
    console.log([round, ...columns.map((key) => ms(result[key]))].join(" | "));
  }
} finally {
  fs.rmSync(home, { recursive: true, force: true });
}
const warm = results.slice(1);
if (warm.length) {
  const of = (key) => ms(median(warm.map((result) => result[key])));
  const medians = columns.map(of).join(" | ");
  console.log(`median of rounds 2-${rounds} | ${medians}`);
}
