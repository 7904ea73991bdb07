// One user's way through the program in its real window: the start without a
// network, the demo scan, its execution, one restore, the statistics and the
// history, and the settings' languages. Each test goes on from where the one
// before left the window; at the end every moved item is put back and the
// demo workspace must be as it was found.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { AppWindow, Key, demoWorkspace, headlessOnce, listing } from "./harness.mjs";

// The demo scan, largest first: name, path in the workspace, risk, bytes,
// size as shown, action. Two findings of 12 MiB may come in either order.
const DEMO_FINDINGS = [
  ["Windows 11.pvm", "Virtual Machines/Parallels/Windows 11.pvm", "blocked", 3145728000, "2.9 GB", "analyze_only"],
  ["Docker data", "Docker", "cautious", 2147483648, "2.0 GB", "guided_cleanup"],
  ["ubuntu-server", "Virtual Machines/VMware/ubuntu-server", "blocked", 1572864000, "1.5 GB", "analyze_only"],
  ["android-studio-2023.1.1.28-mac.dmg", "Downloads/android-studio-2023.1.1.28-mac.dmg", "archive", 1153433600, "1.1 GB", "quarantine"],
  ["Rust target", "Projects/rust-indexer/target", "safe", 847249408, "808 MB", "quarantine"],
  ["dev-box.qcow2", "Virtual Machines/Disk Images/dev-box.qcow2", "blocked", 838860800, "800 MB", "analyze_only"],
  ["Caches", "Library/Caches", "archive", 314572800, "300 MB", "quarantine"],
  ["site-backup (1).zip", "Downloads/site-backup (1).zip", "archive", 220200960, "210 MB", "quarantine"],
  ["Temp", "AppData/Local/Temp", "archive", 193986560, "185 MB", "quarantine"],
  ["DerivedData", "Projects/ios-app/DerivedData", "safe", 188743680, "180 MB", "quarantine"],
  ["build", "Projects/mobile-app/app/build", "safe", 106954752, "102 MB", "quarantine"],
  ["VSCodeUserSetup-x64-1.86.2.exe", "Downloads/VSCodeUserSetup-x64-1.86.2.exe", "archive", 99614720, "95 MB", "quarantine"],
  ["out", "Projects/data-pipeline/out", "safe", 37748736, "36 MB", "quarantine"],
  ["node-v20.11.1-x64.msi", "Downloads/node-v20.11.1-x64.msi", "archive", 32505856, "31 MB", "quarantine"],
  ["python-3.12.2-amd64.exe", "Downloads/Old Installers/python-3.12.2-amd64.exe", "archive", 26214400, "25 MB", "quarantine"],
  ["dist", "Projects/web-dashboard/dist", "safe", 24117285, "23 MB", "quarantine"],
  ["2025-01-14T09-12-44", ".codex/backup/2025-01-14T09-12-44", "archive", 23068672, "22 MB", "quarantine"],
  ["2025-02-02T17-40-03", ".codex/backup/2025-02-02T17-40-03", "archive", 17825792, "17 MB", "quarantine"],
  ["Quarterly Report (1).pdf", "Downloads/Quarterly Report (1).pdf", "archive", 12582912, "12 MB", "quarantine"],
  ["2024-12-02", ".claude/backup/2024-12-02", "archive", 12582912, "12 MB", "quarantine"],
  ["coverage", "Projects/web-dashboard/coverage", "safe", 11534352, "11 MB", "quarantine"],
  ["dist", "Projects/web-dashboard/node_modules/vite/dist", "safe", 9437184, "9.0 MB", "quarantine"],
  ["gitlens-14.8.0.vsix", "Downloads/gitlens-14.8.0.vsix", "archive", 6291456, "6.0 MB", "quarantine"],
];
const QUARANTINE = DEMO_FINDINGS.filter((finding) => finding[5] === "quarantine");
const BYTES = new Map(DEMO_FINDINGS.map((finding) => [finding[1], finding[3]]));

const SCREENS = [
  ["overview", "Overview"],
  ["smart-clean", "Smart Clean"],
  ["stats", "Stats"],
  ["history", "History"],
  ["recovery", "Recovery"],
  ["permissions", "Permissions"],
  ["settings", "Settings"],
];
const RISK = { safe: "Safe", archive: "Archive", cautious: "Cautious", blocked: "Blocked" };
const ACTION = {
  quarantine: "Move to quarantine",
  guided_cleanup: "Guided cleanup",
  analyze_only: "Analyze only",
};
const LLM_UNAVAILABLE =
  "Built-in cloud explanation is currently unavailable. Vantrel kept deterministic rule-based explanations.";
const MOVED = "Moved 19 item(s) to quarantine for safe review.";
const RUNS_HINT = "Recent actions are logged in local SQLite history.";

const HERO_DEMO = ".hero-panel .button--secondary";
const FINDINGS_NOTE = ".panel-grid--wide > .panel:not(.panel--plan) > .note-box p";

let app;
let workspaceBefore;

before(async () => {
  workspaceBefore = listing(demoWorkspace);
  app = await AppWindow.open();
});

// The uppermost of the given rows: a folder stands for everything in it.
const uppermost = (rows) =>
  rows.filter(
    (row) => !rows.some((folder) => folder.endsWith("/") && folder !== row && row.startsWith(folder)),
  );

after(async () => {
  const problems = [];
  await app?.close().catch((failure) => problems.push(failure.message));
  const now = listing(demoWorkspace);
  const missing = uppermost(workspaceBefore.filter((row) => !now.includes(row)));
  const added = uppermost(now.filter((row) => !workspaceBefore.includes(row)));
  if (missing.length) problems.push(`missing from the demo workspace: ${missing.join(", ")}`);
  if (added.length) problems.push(`new in the demo workspace: ${added.join(", ")}`);
  assert.deepEqual(problems, []);
});

const inWorkspace = (absolute) => path.relative(demoWorkspace, absolute);
const metricCards = () =>
  app.rows(".main-shell > .metrics-grid .metric-card", [
    ".metric-card__label",
    ".metric-card__value",
    ".metric-card__hint",
  ]);

test("start: the seven screens, empty figures, and the workspace despite the failed update check", async () => {
  let updateError;
  await headlessOnce("check_for_updates").catch((rejection) => (updateError = rejection.message));
  assert.ok(updateError, "without a network the update check is rejected");
  const failed = `Bootstrap failed: ${updateError}`;
  await app.waitForStatus(failed);
  // Seen from the first render, which may come after the first texts. Offline
  // the update check fails at once, and its failure may come in the same
  // render as "Ready", which then never shows.
  const ready = "Ready. Run a focused scan or use the seeded demo workspace.";
  const startUp = ["Workspace is loading.", ready, failed];
  const seen = await app.statusSeen();
  const orders = [startUp, startUp.filter((text) => text !== ready)];
  assert.ok(
    orders.some((order) => JSON.stringify(order.slice(-seen.length)) === JSON.stringify(seen)),
    `the status line showed ${JSON.stringify(seen)}`,
  );

  assert.deepEqual(
    await app.rows(".sidebar__nav button", ["", ["", "className"]]),
    SCREENS.map(([, label], i) => [label, i === 0 ? "sidebar__link is-active" : "sidebar__link"]),
  );
  assert.deepEqual(await metricCards(), [
    ["Last Scan Reclaimable", "0 B", "No scan yet"],
    ["Quarantine Ready", "0 B", "Build a plan with a scan"],
    ["Recovery Buffer", "0 B", "0"],
    ["Executed Runs", "0", RUNS_HINT],
  ]);
  const [hotspots, targets] = await app.rows(".panel-grid > .panel", [".panel__header span"]);
  assert.deepEqual([hotspots, targets], [["0"], ["1"]]);
  assert.equal(
    await app.text(".panel-grid .empty-panel p"),
    "Run a scan to rank the largest actionable hotspots.",
  );
  assert.deepEqual(await app.rows(".panel-grid .stack-list__row", ["strong", "p", "span"]), [
    ["Demo Workspace", demoWorkspace, "Available"],
  ]);
  assert.deepEqual(await app.evaluate("return [document.documentElement.lang, document.dir];"), [
    "en",
    "ltr",
  ]);

  // In the window itself the sidebar stands beside the main column, the
  // screen below the metric cards has room, and the status line (here a long
  // error) stays inside the sidebar.
  const layout = await app.evaluate(`
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const status = document.querySelector(".brand-block p");
    return {
      besideMain: box(".sidebar").right <= box(".main-shell").left,
      screenHeight: box(".main-shell > .panel-grid").height,
      screenBottom: box(".main-shell > .panel-grid").bottom,
      statusInside: status.scrollWidth <= status.clientWidth,
    };`);
  assert.equal(layout.besideMain, true);
  assert.ok(layout.screenHeight >= 200, `the screen is ${layout.screenHeight}px high`);
  assert.ok(layout.screenBottom <= 756, `the screen ends at ${layout.screenBottom}px`);
  assert.equal(layout.statusInside, true);
});

test("demo scan: 23 findings largest first, 19 ticked, a plan of 19", async () => {
  await app.watchStatus();
  await app.click(HERO_DEMO, "Run Demo Scan");
  await app.waitForStatus("23 candidate(s) classified.");
  assert.deepEqual((await app.statusSeen()).slice(1), [
    "Scanning the demo workspace...",
    "23 candidate(s) classified.",
  ]);
  assert.equal(await app.text(".sidebar__link.is-active"), "Smart Clean");

  const shown = (
    await app.rows(".finding-row", [
      "h3",
      ".finding-row__path",
      [".risk-pill", "className"],
      ".risk-pill",
      ".finding-row__meta strong",
      ".finding-row__meta span",
      [".finding-row__selection input", "checked"],
      [".finding-row__selection input", "disabled"],
    ])
  ).map(([name, where, ...rest]) => [name, inWorkspace(where), ...rest]);
  const sizes = shown.map(([, where]) => BYTES.get(where));
  assert.deepEqual(sizes, sizes.toSorted((a, b) => b - a), "largest first");
  const expected = DEMO_FINDINGS.map(([name, where, risk, , size, action]) => {
    const box = action === "quarantine" ? [true, false] : [null, null];
    return [name, where, `risk-pill risk-pill--${risk}`, RISK[risk], size, ACTION[action], ...box];
  });
  const byPath = (a, b) => (a[1] < b[1] ? -1 : 1);
  assert.deepEqual(shown.toSorted(byPath), expected.toSorted(byPath));
  assert.equal(shown.filter((row) => row[6] === true).length, 19);

  assert.equal(await app.text(".panel--plan .panel__header span"), "19");
  assert.deepEqual(
    await app.rows(".stack-list__row--plan", ["strong", "span"]),
    shown.filter((row) => row[6] === true).map(([name]) => [name, ACTION.quarantine]),
    "the plan lists the ticked findings in their order",
  );
  assert.deepEqual(await app.texts(".plan-summary strong"), ["3.1 GB", "0"]);
  assert.deepEqual(await app.texts(FINDINGS_NOTE), [LLM_UNAVAILABLE]);
  assert.equal(await app.text(".header-actions span"), "Mode: Demo");
  assert.deepEqual(await metricCards(), [
    ["Last Scan Reclaimable", "5.1 GB", "23 candidate(s) classified."],
    ["Quarantine Ready", "3.1 GB", "19"],
    ["Recovery Buffer", "0 B", "0"],
    ["Executed Runs", "0", RUNS_HINT],
  ]);
});

test("screenshots of the seven screens after the demo scan", async () => {
  for (const [i, [id, label]] of SCREENS.entries()) {
    await app.showScreen(label);
    const file = await app.screenshot(`${i + 1}-${id}`);
    const png = fs.readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1180, 756]);
  }
});

test("the filter narrows the findings and leaves the plan whole", async () => {
  await app.showScreen("Smart Clean");
  const filter = await app.element(".search-input");
  const names = () => app.texts(".finding-row h3");
  const setFilter = async (text) => {
    await filter.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    if (text) await filter.sendKeys(text);
  };

  // Upper case in the query too: both sides are lower-cased.
  await setFilter("DOWNLOADS/");
  const downloads = DEMO_FINDINGS.filter(([, where]) => where.startsWith("Downloads/"));
  const narrowed = await app.waitFor("the filtered list", names, (n) => n.length === 7);
  assert.deepEqual(narrowed.toSorted(), downloads.map(([name]) => name).toSorted());
  assert.equal((await app.texts(".stack-list__row--plan")).length, 19);

  await setFilter("no finding is called this");
  await app.waitFor("the empty list", names, (n) => n.length === 0);
  assert.deepEqual(await app.texts(".panel-grid--wide .empty-panel > *"), [
    "No cleanup candidates yet",
    "Run a focused scan or the seeded demo scan to generate findings.",
  ]);

  await setFilter("");
  await app.waitFor("the whole list", names, (n) => n.length === 23);
});

test("execute: the recovery screen, the run's summary, the items moved into the quarantine", async () => {
  await app.watchStatus();
  await app.click(".panel--plan .button--primary", "Execute Selected Quarantine Items");
  await app.waitForStatus(MOVED);
  assert.deepEqual((await app.statusSeen()).slice(1), ["Executing quarantine plan...", MOVED]);
  assert.equal(await app.text(".sidebar__link.is-active"), "Recovery");

  assert.equal(await app.text(".main-shell > .panel .panel__header span"), "19");
  const rows = await app.rows(".stack-list__row--recovery", [
    "strong",
    "p",
    ".recovery-actions span",
    [".recovery-actions button", "disabled"],
  ]);
  const byPath = (a, b) => (a[1] < b[1] ? -1 : 1);
  assert.deepEqual(
    rows.map(([name, where, ...rest]) => [name, inWorkspace(where), ...rest]).toSorted(byPath),
    QUARANTINE.map(([name, where, , , size]) => [name, where, size, false]).toSorted(byPath),
  );
  assert.deepEqual((await metricCards()).slice(2), [
    ["Recovery Buffer", "3.1 GB", "19"],
    ["Executed Runs", "1", RUNS_HINT],
  ]);

  const quarantine = path.join(app.dataFolder, "quarantine") + path.sep;
  const { recovery } = await app.bridge("bootstrap_payload");
  assert.equal(recovery.length, 19);
  for (const item of recovery) {
    assert.equal(fs.existsSync(item.originalPath), false, `${item.originalPath} is gone`);
    assert.ok(item.quarantinePath.startsWith(quarantine), item.quarantinePath);
    assert.ok(fs.existsSync(item.quarantinePath), `${item.quarantinePath} holds the item`);
  }
});

test("restore one item: its status line, the item back at its path, its button disabled", async () => {
  const name = "site-backup (1).zip";
  const { recovery } = await app.bridge("bootstrap_payload");
  const item = recovery.find((candidate) => candidate.displayName === name);

  await app.watchStatus();
  await app.click(await app.rowControl(".stack-list__row--recovery", name, "button"));
  await app.waitForStatus(`Restored ${name}.`);
  assert.deepEqual((await app.statusSeen()).slice(1), [
    `Restoring ${name}...`,
    `Restored ${name}.`,
  ]);
  assert.equal(await app.text(".sidebar__link.is-active"), "Recovery");

  assert.equal(fs.statSync(item.originalPath).size, 220200960);
  assert.equal(fs.existsSync(item.quarantinePath), false);
  const rows = await app.rows(".stack-list__row--recovery", [
    "strong",
    ".recovery-actions span",
    [".recovery-actions button", "disabled"],
  ]);
  assert.equal(rows.length, 19);
  for (const [shownName, mark, disabled] of rows) {
    if (shownName === name) assert.deepEqual([mark, disabled], ["Restored", true]);
    else assert.equal(disabled, false, shownName);
  }
  assert.deepEqual((await metricCards())[2], ["Recovery Buffer", "2.9 GB", "18"]);
});

test("statistics and history after the scan, the execution and the restore", async () => {
  const { last14Days } = await app.bridge("usage_stats");
  const { history } = await app.bridge("bootstrap_payload");
  assert.equal(last14Days.length, 1);
  assert.equal(history.length, 1);

  await app.showScreen("Stats");
  assert.deepEqual(
    await app.rows(".panel .metrics-grid .metric-card", [
      ".metric-card__label",
      ".metric-card__value",
      ".metric-card__hint",
    ]),
    [
      ["Total Scans", "1", "Scans"],
      ["Total Executions", "1", "Executions"],
      ["Total Restores", "1", "Restores"],
      ["Total Reclaimed", "3.1 GB", "Reclaimed"],
    ],
  );
  assert.deepEqual(await app.texts(".stats-table__head span"), [
    "Day",
    "Launches",
    "Scans",
    "Executions",
    "Restores",
    "Reclaimed",
  ]);
  const day = new Date(`${last14Days[0].day}T00:00:00`);
  assert.deepEqual(
    await app.evaluate(
      `return Array.from(document.querySelectorAll(".stats-table__row"),
         (row) => Array.from(row.children, (cell) => cell.textContent));`,
    ),
    [
      [
        day.toLocaleDateString("en", { month: "short", day: "numeric" }),
        ...["1", "1", "1", "1", "3.1 GB"],
      ],
    ],
  );

  await app.showScreen("History");
  assert.equal(await app.text(".main-shell > .panel .panel__header span"), "1");
  const [[summary, when, reclaimed]] = await app.rows(".main-shell > .panel .stack-list__row", [
    "strong",
    "p",
    "span",
  ]);
  assert.deepEqual([summary, reclaimed], [MOVED, "3.1 GB"]);
  // The page and Node may carry different releases of the locale data, which
  // differ only in the kind of blank before AM or PM.
  const blanks = (text) => text.replace(/\s/g, " ");
  const executed = new Date(history[0].executedAt);
  assert.equal(
    blanks(when),
    blanks(executed.toLocaleString("en", { dateStyle: "medium", timeStyle: "short" })),
  );
});

test("settings: Japanese at once, Japanese scan texts after saving, Arabic right to left", async () => {
  await app.showScreen("Settings");
  assert.deepEqual(await app.rows(".settings-grid .toggle", [["input", "checked"], "span"]), [
    [true, "Safe Mode only"],
    [true, "Include hidden roots"],
    [true, "Prefer demo mode on launch"],
  ]);
  assert.deepEqual(
    await app.evaluate(
      `return Array.from(document.querySelectorAll(".settings-grid .field > :last-child"),
         (control) => control.value);`,
    ),
    ["en", "14"],
  );
  // The start-up check failed, so there is no update information to show.
  assert.deepEqual(await app.rows(".panel .permission-card", ["h4", "p"]), [
    ["Current Version", "1.0.1"],
    ["Check for Updates", "No public release yet."],
  ]);
  assert.equal(await app.text(".main-shell > .panel .note-box"), null);

  const statusBefore = await app.status();
  await app.click(".field__select option", "日本語");
  await app.waitFor("Japanese", () => app.texts(".sidebar__nav button"), (labels) =>
    labels.includes("設定"),
  );
  assert.deepEqual(await app.texts(".sidebar__nav button"), [
    "概要",
    "スマートクリーン",
    "統計",
    "履歴",
    "復元",
    "権限",
    "設定",
  ]);
  assert.equal(await app.evaluate("return document.documentElement.lang;"), "ja");
  assert.equal(await app.status(), statusBefore, "choosing is not saving");

  await app.click(".main-shell > .panel .hero-panel__actions .button--primary");
  await app.waitForStatus("設定を保存しました。");
  const { settings } = await app.bridge("bootstrap_payload");
  assert.deepEqual([settings.language, settings.followSystemLanguage], ["ja", false]);

  await app.watchStatus();
  await app.click(HERO_DEMO);
  await app.waitForStatus((text) => text.endsWith(" 件を分類しました。"));
  const count = (await app.texts(".finding-row")).length;
  assert.deepEqual((await app.statusSeen()).slice(1), [
    "デモワークスペースをスキャン中...",
    `${count} 件を分類しました。`,
  ]);
  // The native side now writes its own texts in the saved language too.
  assert.deepEqual(await app.texts(FINDINGS_NOTE), [
    "組み込みクラウド説明は現在利用できません。Vantrel は決定論的なルール説明を使用しました。",
  ]);

  await app.showScreen("設定");
  await app.click(".field__select option", "العربية");
  await app.waitFor("Arabic", () => app.evaluate("return document.dir;"), (dir) => dir === "rtl");
  assert.deepEqual(
    await app.evaluate(
      `return [document.documentElement.lang, document.querySelector(".app-shell").dir,
               getComputedStyle(document.querySelector(".app-shell")).direction];`,
    ),
    ["ar", "rtl", "rtl"],
  );
  assert.equal(await app.text(".sidebar__link.is-active"), "الإعدادات");
  // Laid out from the right: the sidebar is the right-hand column, and the
  // chip, as wide as its text, stands at its right edge.
  const [chip, sidebar] = await app.evaluate(
    `return [".brand-block__chip", ".sidebar"].map((s) => {
       const r = document.querySelector(s).getBoundingClientRect();
       return { left: r.left, right: r.right };
     });`,
  );
  assert.ok(
    sidebar.left > 900 && sidebar.right - chip.right < 20 && chip.left - sidebar.left > 50,
    JSON.stringify({ chip, sidebar }),
  );
  await app.screenshot("rtl-settings");
});
