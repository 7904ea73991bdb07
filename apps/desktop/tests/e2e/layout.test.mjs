// Every screen in each of the six languages, in the window as it is, with
// the long names a real home holds: a 150-character installer in Downloads,
// a deep project path, and a long status line from an execution that failed.
// A control that lies even partly outside the window, or behind the edge of a
// box that does not scroll, cannot be reached with the mouse: the page itself
// never scrolls. WebDriver scrolls even such boxes to reach what it clicks, so
// nothing here is measured through its clicks. Every list but those of the
// smart-clean screen shows its first row whole, a long name included: there a
// 150-character name makes a finding or a plan item taller than a list can be
// in the window, and glyphs.test.mjs holds those lists to it with the names of
// the demo workspace.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { AppWindow, SCREEN_IDS, firstRowsCut } from "./harness.mjs";

const LANGUAGES = ["en", "zh-CN", "ja", "ko", "ar", "hi"];
// Shots of every screen in these languages, to be looked at.
const PHOTOGRAPHED = ["ja", "ar"];

// No blank, no hyphen: nothing for a line to break at.
const INSTALLER = `${"DeveloperWorkstationToolchainSetup_".repeat(5).slice(0, 146)}.dmg`;
const PROJECT = [
  "Projects",
  "ClientPortalMonorepoWorkspaceForTheQuarterlyRelease",
  "packages",
  "WebDashboardApplicationFrontendWithServerRendering",
  "dist",
];
const MiB = 1024 * 1024;

let app;
let installer;
let project;

// Sparse files: the focused scan counts lengths, not blocks. The installer is
// two years old, so the scan takes it for one that was forgotten.
function fillHome(home) {
  installer = path.join(home, "Downloads", INSTALLER);
  project = path.join(home, ...PROJECT);
  fs.mkdirSync(path.dirname(installer), { recursive: true });
  fs.writeFileSync(installer, "");
  fs.truncateSync(installer, 600 * MiB);
  const old = new Date(Date.now() - 2 * 365 * 86_400_000);
  fs.utimesSync(installer, old, old);
  fs.mkdirSync(project, { recursive: true });
  const bundle = path.join(project, "bundle.js");
  fs.writeFileSync(bundle, "");
  fs.truncateSync(bundle, 300 * MiB);
}

before(async () => {
  app = await AppWindow.open();
  fillHome(app.home);
});

after(async () => {
  await app?.close();
});

// Holds the store's database locked for writing until `release` is called,
// as another program could.
async function lockDatabase(database) {
  const locker = spawn(
    "python3",
    [
      "-c",
      `import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
sys.stdin.read()
c.rollback()`,
      database,
    ],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const ended = new Promise((resolve) => locker.once("exit", resolve));
  await new Promise((resolve, reject) => {
    locker.once("error", reject);
    locker.once("exit", (code) => reject(new Error(`the lock ended with ${code}`)));
    locker.stdout.on("data", (chunk) => {
      if (String(chunk).includes("locked")) resolve();
    });
  });
  return async () => {
    locker.stdin.end();
    await ended;
  };
}

// Runs in the page (the driver sends its text): what a user cannot reach in
// the window as it stands. Boxes that do not scroll are first put back at
// their origin, where a user sees them: WebDriver scrolls even those to click
// inside them.
function unreachable() {
  const scrolls = (element) => {
    const style = getComputedStyle(element);
    return /auto|scroll/.test(style.overflowX + style.overflowY);
  };
  const clips = (element) => {
    const style = getComputedStyle(element);
    return style.overflowX !== "visible" || style.overflowY !== "visible";
  };
  for (const element of document.querySelectorAll("*")) {
    if (!scrolls(element)) element.scrollTop = element.scrollLeft = 0;
  }
  const name = (element) => {
    const classes = String(element.className).trim().split(/\s+/).filter(Boolean);
    const text = element.textContent.trim().slice(0, 40);
    return [element.tagName.toLowerCase(), ...classes].join(".") + (text ? ` "${text}"` : "");
  };
  const at = (r) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(",");
  const beyond = (r, box, vertically = true) =>
    r.left < box.left - 0.5 ||
    r.right > box.right + 0.5 ||
    (vertically && (r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5));
  // The box inside the borders and beside the scroll bar, where the content
  // shows. A right-to-left box has its scroll bar on the left, which WebKit
  // does not count in clientLeft.
  const inside = (element) => {
    const r = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const borderLeft = parseFloat(style.borderLeftWidth);
    const bar = r.width - borderLeft - parseFloat(style.borderRightWidth) - element.clientWidth;
    const left = r.left + borderLeft + (style.direction === "rtl" ? bar : 0);
    const top = r.top + element.clientTop;
    return { left, top, right: left + element.clientWidth, bottom: top + element.clientHeight };
  };
  const view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const problems = [];
  // In the window, and not cut off by a box between it and `until`.
  const placed = (element, until = null) => {
    const r = element.getBoundingClientRect();
    if (until === null && beyond(r, view)) {
      problems.push(`${name(element)} lies outside the window at ${at(r)}`);
    }
    for (let up = element.parentElement; up && up !== until; up = up.parentElement) {
      if (clips(up) && beyond(r, inside(up))) {
        problems.push(`${name(element)} is cut off by ${name(up).slice(0, 60)} at ${at(r)}`);
      }
    }
  };
  const lists = new Set();
  for (const control of document.querySelectorAll("button, select, input, textarea, a[href]")) {
    let list = control.parentElement;
    while (list && list !== document.body && !scrolls(list)) list = list.parentElement;
    if (list === document.body || list === null) {
      placed(control);
      continue;
    }
    // In a scrolling box: reached by scrolling it down, never sideways.
    lists.add(list);
    const r = control.getBoundingClientRect();
    if (beyond(r, inside(list), false)) {
      problems.push(`${name(control)} lies beside ${name(list).slice(0, 60)} at ${at(r)}`);
    }
    placed(control, list);
  }
  for (const list of lists) {
    placed(list);
    const what = `the scrolling box ${list.className}`;
    if (list.clientHeight < 36) problems.push(`${what} is ${list.clientHeight}px high`);
    if (list.scrollWidth > list.clientWidth + 1) problems.push(`${what} scrolls sideways`);
  }
  const page = document.scrollingElement;
  if (page.scrollHeight > window.innerHeight + 1 || page.scrollWidth > window.innerWidth + 1) {
    problems.push(`the page is ${page.scrollWidth} x ${page.scrollHeight}`);
  }
  return problems;
}

// In the page: rows that a long name widens, right-hand blocks squeezed below
// their content's width (one character a line, "700 / MB"), and a status line
// that hides part of itself.
function crowded() {
  const problems = [];
  for (const row of document.querySelectorAll(".stack-list__row, .finding-row")) {
    const title = row.querySelector("strong, h3")?.textContent.slice(0, 40);
    if (row.scrollWidth > row.clientWidth + 1) {
      problems.push(`the row "${title}" is ${row.scrollWidth}px wide in ${row.clientWidth}`);
    }
  }
  for (const block of document.querySelectorAll(".stack-list__row > :last-child")) {
    const ghost = block.cloneNode(true);
    ghost.style.cssText = "position: absolute; visibility: hidden; width: max-content";
    block.parentElement.append(ghost);
    const needed = ghost.getBoundingClientRect().width;
    ghost.remove();
    const given = block.getBoundingClientRect().width;
    if (given < needed - 0.5) {
      problems.push(`"${block.textContent}" gets ${Math.round(given)}px of ${Math.round(needed)}`);
    }
  }
  const status = document.querySelector(".brand-block p");
  const hidden = status.scrollHeight - status.clientHeight;
  if (hidden > 1 && !/auto|scroll/.test(getComputedStyle(status).overflowY)) {
    problems.push(`the status line hides ${hidden}px`);
  }
  if (status.scrollWidth > status.clientWidth + 1) problems.push("the status line is too wide");
  return problems;
}

// In the page, right to left: what comes as it is (paths, names, byte figures,
// native sentences) runs in the direction of its own text, isolated from the
// page's.
function misdirected() {
  const selector = [
    ".stack-list__row strong",
    ".stack-list__row p",
    ".stack-list__row > span",
    ".recovery-actions span",
    ".finding-row__head h3",
    ".finding-row__path",
    ".finding-row__reason",
    ".finding-row__meta strong",
    ".metric-card__value",
    ".plan-summary strong",
    ".note-box p",
    ".permission-card p",
    ".stats-table__row span",
    ".brand-block p bdi",
  ].join(", ");
  const problems = [];
  for (const element of document.querySelectorAll(selector)) {
    const letter = element.textContent.match(/\p{L}/u)?.[0];
    if (!letter) continue;
    const style = getComputedStyle(element);
    if (/\p{Script=Arabic}/u.test(letter)) {
      if (style.direction === "rtl") continue;
    } else if (style.direction === "ltr" && /isolate|plaintext/.test(style.unicodeBidi)) {
      continue;
    }
    const text = element.textContent.slice(0, 50);
    problems.push(`"${text}" runs ${style.direction} (${style.unicodeBidi})`);
  }
  return problems;
}

test("a focused scan of a home with long names, its execution, and the restores", async () => {
  await app.waitForStatus((text) => text.startsWith("Bootstrap failed: "));
  await app.click(".hero-panel .button--primary");
  await app.waitForStatus("2 candidate(s) classified.");
  assert.deepEqual((await app.texts(".finding-row h3")).toSorted(), ["dist", INSTALLER].toSorted());

  await app.click(".panel--plan .button--primary");
  await app.waitForStatus("Moved 2 item(s) to quarantine for safe review.");
  for (const name of [INSTALLER, "dist"]) {
    await app.click(await app.rowControl(".stack-list__row--recovery", name, "button"));
    await app.waitForStatus(`Restored ${name}.`);
  }
  assert.ok(fs.existsSync(installer) && fs.existsSync(project));
});

test("a failed execution names in its Arabic status line what it left in quarantine", async () => {
  await app.chooseLanguage("ar");
  await app.showScreenAt(SCREEN_IDS.indexOf("smart-clean"));
  const release = await lockDatabase(path.join(app.dataFolder, "vantrel.db"));
  const taken = [];
  try {
    // Not awaited before the watch begins: the command holds the program's
    // main loop while it waits on the store, and the click's answer may come
    // only after the run has given up and moved its items back.
    const clicked = app.click(".panel--plan .button--primary");
    // Moved, and not yet recorded: their places are taken meanwhile, so the
    // run can neither record them nor move them back.
    await app.waitFor(
      "the items to move",
      () => [installer, project].some((place) => fs.existsSync(place)),
      (present) => !present,
    );
    fs.writeFileSync(installer, "");
    taken.push(installer);
    fs.mkdirSync(project);
    taken.push(project);
    await clicked;
    // Each write waits out the store's busy time-out before it gives up.
    const status = await app.waitFor(
      "the failure",
      () => app.status(),
      (text) => text.startsWith("فشل التنفيذ: "),
      120_000,
    );
    assert.match(status, /remain in quarantine: .*DeveloperWorkstation.* .*dist$/s);
    assert.ok(status.length > 400, `${status.length} characters`);
  } finally {
    await release();
    // The next start puts the items back where they came from.
    for (const place of taken) fs.rmSync(place, { recursive: true });
  }
});

for (const language of LANGUAGES) {
  test(`every control of the seven screens lies in the window: ${language}`, async () => {
    await app.chooseLanguage(language);
    const problems = [];
    for (const [index, id] of SCREEN_IDS.entries()) {
      await app.showScreenAt(index);
      const found = [
        ...(await app.evaluate(unreachable)),
        ...(await app.evaluate(crowded)),
        ...(id === "smart-clean" ? [] : await app.evaluate(firstRowsCut)),
        ...(language === "ar" ? await app.evaluate(misdirected) : []),
      ];
      problems.push(...found.map((problem) => `${id}: ${problem}`));
      if (PHOTOGRAPHED.includes(language)) {
        await app.screenshot(`layout-${language}-${index + 1}-${id}`);
      }
    }
    assert.deepEqual(problems, []);
  });
}
