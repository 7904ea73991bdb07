// Every task with the keyboard alone, as a screen reader follows it, in
// English and in Arabic, in a home with two weeks of use (25 runs, 100
// recovery items, 14 days of statistics): the demo scan, each screen from the
// sidebar, every list that scrolls down to its last row, one box found by its
// name and cleared, the execution, a restore, a setting changed and saved.
//
// Keys are pressed on the X server as a keyboard presses them, the window made
// active once under a window manager: WebDriver's own keys move the focus in
// WebKit but scroll nothing. WebDriver only reads: the focus, scroll places,
// attributes, and the names and roles that WebKit gives a screen reader.
// axe-core checks each of the seven screens after the scan.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { AppWindow, By, SCREEN_IDS, environmentFor, headless, startOnDisplay } from "./harness.mjs";

const runFile = promisify(execFile);
const storeProgram = process.env.VANTREL_BENCH_STORE;
const axeSource = fs.readFileSync(
  createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
  "utf8",
);

// The system's language, and the status texts that end each task.
const LANGUAGES = [
  {
    code: "en",
    system: "en_US",
    failed: "Bootstrap failed: ",
    scanned: "23 candidate(s) classified.",
    moved: "Moved 18 item(s) to quarantine for safe review.",
    restored: (name) => `Restored ${name}.`,
    saved: "Settings saved.",
    overview: "Overview",
    fields: ["Language", "Quarantine retention days"],
  },
  {
    code: "ar",
    system: "ar_EG",
    failed: "فشل التهيئة: ",
    scanned: "تم تصنيف 23 عنصرًا.",
    moved: "تم نقل 18 عنصرًا إلى العزل للمراجعة الآمنة.",
    restored: (name) => `تمت استعادة ${name}.`,
    saved: "تم حفظ الإعدادات.",
    overview: "نظرة عامة",
    fields: ["اللغة", "أيام الاحتفاظ في العزل"],
  },
];
// The box that the walk clears, found by its name; the demo scan's finding
// names are the same in every language.
const CLEARED = "Rust target";
const STATUS_LINE = ".sidebar .brand-block p";

// In the page: an element as a failure names it.
const DESCRIBE = `(element) => {
  if (element === null) return "nothing";
  const classes = String(element.className).trim().split(/\\s+/).filter(Boolean);
  const text = element.textContent.trim().slice(0, 30);
  return [element.tagName.toLowerCase(), ...classes].join(".") + (text ? \` "\${text}"\` : "");
}`;
// In the page: the first element that a selector matches.
const first = (selector) => `return document.querySelector(${JSON.stringify(selector)})`;
// In the page: whether a box scrolls its content.
const SCROLLS = `(element) =>
  /auto|scroll/.test(getComputedStyle(element).overflowY) &&
  element.scrollHeight > element.clientHeight + 1`;

// WCAG's relative luminance and contrast ratio of two [r, g, b] colours.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.map((channel) => {
      const c = channel / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// Presses a key that moves the focus, and waits until it has.
async function moveFocus(app, key) {
  const moves = await app.evaluate("return window.__focusMoves;");
  await app.press(key);
  await app.waitFor(
    `the focus to move on ${key}`,
    () => app.evaluate("return window.__focusMoves;"),
    (now) => now > moves,
    5_000,
  );
}

// Tabs forward or back to the element that `find` (a function body run
// in the page) returns, or into it; fails when Tab passes over it.
async function tabTo(app, what, find) {
  await app.evaluate("window.__visited = new WeakSet();");
  let heading = null;
  for (let step = 0; step < 150; step += 1) {
    const { where, focus } = await app.evaluate(`
      const describe = ${DESCRIBE};
      const target = (() => { ${find} })();
      const focus = document.activeElement;
      if (!target) return { where: "missing", focus: describe(focus) };
      if (target === focus || target.contains(focus)) return { where: "here", focus: "" };
      if (focus === null || focus === document.body) return { where: "lost", focus: "" };
      if (window.__visited.has(focus)) return { where: "round", focus: describe(focus) };
      window.__visited.add(focus);
      const after = target.compareDocumentPosition(focus) & Node.DOCUMENT_POSITION_PRECEDING;
      return { where: after ? "forward" : "back", focus: describe(focus) };`);
    if (where === "here") return;
    if (where === "missing") throw new Error(`${what} is not on the page`);
    if (where === "round") throw new Error(`Tab goes round the page past ${what}`);
    // Lost focus: Tab goes on from where it was, or from the top.
    if (where === "lost") {
      heading = null;
      await moveFocus(app, "Tab");
      continue;
    }
    if (heading !== null && heading !== where) {
      throw new Error(`Tab passes over ${what}: it goes on to ${focus}`);
    }
    heading = where;
    await moveFocus(app, where === "forward" ? "Tab" : "shift+Tab");
  }
  throw new Error(`150 presses of Tab did not reach ${what}`);
}

// What is wrong with where the focus is after an action: it must be on
// something a user can go on from (the control that started it, or what
// it brought), not on the page's body.
function focusProblem(app, action) {
  return app.evaluate(`
    const describe = ${DESCRIBE};
    const focus = document.activeElement;
    if (focus === null || focus === document.body) {
      return "${action}: the focus is on the body";
    }
    if (focus.disabled || focus.getClientRects().length === 0) {
      return "${action}: the focus is on " + describe(focus) + ", hidden or disabled";
    }
    return null;`);
}

// How the status line's text is spoken: "polite" (a status), "assertive"
// (an alert) or "not live". It lies in the innermost live region around
// it or in it that holds text.
function liveness(app) {
  return app.evaluate(`
    const live = "[role=status], [role=alert], [aria-live]";
    const line = document.querySelector(arguments[0]);
    const region = [line.closest(live), ...line.querySelectorAll(live)]
      .filter((element) => element !== null && element.textContent.trim() !== "")
      .at(-1);
    if (region === undefined) return "not live";
    const said = region.getAttribute("aria-live");
    if (said !== null) return said;
    return region.getAttribute("role") === "alert" ? "assertive" : "polite";`,
    STATUS_LINE,
  );
}

// What is wrong with the focused control's ring: it must stand out
// 3:1 from what lies beside it, outside and inside. Its colour comes from
// the style sheet; what lies beside it from the window's pixels, since
// the panels are translucent over a gradient.
async function ringProblem(app, where) {
  const ring = await app.evaluate(`
    const focus = document.activeElement;
    const style = getComputedStyle(focus);
    const box = focus.getBoundingClientRect();
    return {
      what: (${DESCRIBE})(focus),
      style: style.outlineStyle,
      width: parseFloat(style.outlineWidth) || 0,
      offset: parseFloat(style.outlineOffset) || 0,
      colour: (style.outlineColor.match(/[\\d.]+/g) ?? []).slice(0, 3).map(Number),
      box: [box.left, box.top, box.right, box.bottom],
    };`);
  if (ring.style === "none" || ring.width < 1) return `${where}: ${ring.what} has no ring`;
  const shot = await app.pixels();
  // The pixel that covers a point.
  const at = (x, y) => {
    const i = (Math.floor(y) * shot.width + Math.floor(x)) * shot.channels;
    return [shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]];
  };
  const [left, top, right, bottom] = ring.box;
  const { width, offset } = ring;
  const middle = [(left + right) / 2, (top + bottom) / 2];
  // Per side, at its middle: a point on the ring, one just outside it,
  // and one just inside it (between the ring and the control, or on the
  // control where the ring lies within it).
  const sides = [
    [-1, 0, left],
    [1, 0, right],
    [0, -1, top],
    [0, 1, bottom],
  ].map(([dx, dy, edge]) => {
    const point = (distance) =>
      dx !== 0 ? [edge + dx * distance, middle[1]] : [middle[0], edge + dy * distance];
    return {
      ring: point(offset + width / 2),
      outside: point(offset + width + 1.5),
      inside: point(offset > 0 ? offset / 2 : offset - 1.5),
    };
  });
  const near = (a, b) => a.every((channel, i) => Math.abs(channel - b[i]) <= 24);
  const worst = [];
  for (const side of sides) {
    const points = Object.values(side).flat();
    if (points.some((v, i) => v < 0 || v >= (i % 2 ? shot.height : shot.width))) continue;
    const drawn = at(...side.ring);
    if (!near(drawn, ring.colour)) continue;
    const beside = [at(...side.outside), at(...side.inside)];
    worst.push(Math.min(...beside.map((colour) => contrast(drawn, colour))));
  }
  const of = `${where}: the ring of ${ring.what}`;
  if (worst.length === 0) return `${of} (rgb ${ring.colour}) is not seen in the window`;
  const least = Math.min(...worst);
  return least < 3 ? `${of} stands out ${least.toFixed(2)}:1` : null;
}

// What a screen reader says after a control's name: the texts that its
// aria-describedby names.
function description(app, element) {
  return app.evaluate(
    `return (arguments[0].getAttribute("aria-describedby") ?? "").split(/\\s+/)
       .map((id) => document.getElementById(id)?.textContent ?? "").join(" ").trim();`,
    element,
  );
}

// What is wrong with the names of a kind of control: each misnamed one
// (the first three told), and names (with descriptions) that two share.
function namesProblem(kind, names, misnamed) {
  const shared = new Set(names.filter((name, i) => names.indexOf(name) !== i));
  const problems = [];
  if (misnamed.length) {
    problems.push(`${misnamed.length} ${kind} misnamed: ${misnamed.slice(0, 3).join("; ")}`);
  }
  if (shared.size) {
    const told = [...shared].slice(0, 3).map((name) => `"${name}"`);
    problems.push(`${kind} named alike: ${told.join(", ")}`);
  }
  return problems.join("\n") || null;
}

// In the page: each element that Tab stops at, in the order that Tab takes (the page sets no
// positive tabindex), kept as window.__stops; resolves with how each reads.
const TAB_STOPS = `
  const describe = ${DESCRIBE};
  const focusable = "a[href], button, input, select, [tabindex]";
  window.__stops = Array.from(document.querySelectorAll(focusable))
    .filter((element) => element.tabIndex >= 0 && !element.disabled &&
      element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden");
  return window.__stops.map(describe);`;
// In the page: where the focus is among window.__stops: its index, or what it is on instead.
const STOP_NOW = `
  const focus = document.activeElement;
  const at = window.__stops.indexOf(focus);
  if (at >= 0) return at;
  return focus === null || focus === document.body ? "nothing" : (${DESCRIBE})(focus);`;

// Shows a screen by its sidebar button, with keys.
async function showScreen(app, index) {
  await tabTo(
    app,
    `the sidebar button ${SCREEN_IDS[index]}`,
    `return document.querySelectorAll(".sidebar__nav button")[${index}];`,
  );
  await app.press("Return");
  await app.waitFor(
    `the screen ${SCREEN_IDS[index]}`,
    () =>
      app.evaluate(
        `return Array.from(document.querySelectorAll(".sidebar__nav button"))
           .findIndex((b) => b.classList.contains("is-active"));`,
      ),
    (active) => active === index,
  );
}

for (const texts of LANGUAGES) {
  describe(`by keyboard, followed by a screen reader: ${texts.code}`, () => {
  let app;

  before(async () => {
    assert.ok(storeProgram, "the suite needs VANTREL_BENCH_STORE (vantrel_bench_store)");
    app = await AppWindow.open({
      language: texts.system,
      beforeStart: async (opened) => {
        await runFile(storeProgram, [opened.dataFolder]);
        await startOnDisplay(opened, "openbox", [], "ignore");
      },
    });
    // Offline, the start-up's update check fails.
    await app.waitForStatus((text) => text.startsWith(texts.failed));
    await app.activate();
    await app.evaluate(`
      window.__focusMoves = 0;
      document.addEventListener("focusin", () => (window.__focusMoves += 1));
      ${axeSource}`);
  });

  after(async () => {
    await app?.close();
  });

  test("the start's failure is told at once, as an alert", async () => {
    assert.equal(await liveness(app), "assertive");
  });

  test("a link leads past the sidebar and the scan buttons to the screen", async () => {
    await tabTo(app, "a link within the page", first("a[href^='#']"));
    const problems = [await ringProblem(app, "the link")];
    await moveFocus(app, "Return");
    await moveFocus(app, "Tab");
    const reached = await app.evaluate(`
      const focus = document.activeElement;
      return focus.closest(".main-shell") !== null && focus.closest(".hero-panel") === null
        ? null : (${DESCRIBE})(focus);`);
    if (reached !== null) problems.push(`Return on the link, then Tab, reach ${reached}`);
    assert.deepEqual(problems.filter(Boolean), []);
  });

  test("the link names the screen where it leaves the focus", async () => {
    await tabTo(app, "the skip link", first(".skip-link"));
    await moveFocus(app, "Return");
    const focus = await app.driver.switchTo().activeElement();
    assert.deepEqual(
      [await focus.getAttribute("id"), await focus.getAccessibleName()],
      ["screen", texts.overview],
    );
  });

  test("Tab goes round the page's own controls and stops nowhere else", async () => {
    await tabTo(app, "the skip link", first(".skip-link"));
    const stops = await app.evaluate(TAB_STOPS);
    // Once round forward and on to the second, then back over the first to the last.
    const keys = [...stops.map(() => "Tab"), "Tab", "shift+Tab", "shift+Tab"];
    const expected = [...stops.map((_, i) => (i + 1) % stops.length), 1, 0, stops.length - 1];
    const visited = [];
    let last = 0;
    for (const key of keys) {
      await app.press(key);
      // The focus moves after the key, and not at all where it is lost for a while.
      const moved = (at) => at !== last;
      last = await app
        .waitFor(`${key} to move the focus`, () => app.evaluate(STOP_NOW), moved, 3_000)
        .catch(() => last);
      visited.push(last);
    }
    const name = (at) => (typeof at === "number" ? stops[at] : at);
    assert.deepEqual(visited.map(name), expected.map(name));
  });

  test("the demo scan: started by keys, told in the status line, focus kept", async () => {
    await tabTo(app, "the demo scan button", first(".hero-panel .button--secondary"));
    const problems = [await ringProblem(app, "the demo scan button")];
    await app.press("Return");
    await app.waitForStatus(texts.scanned);
    problems.push(await focusProblem(app, "after the scan"));
    const live = await liveness(app);
    if (live !== "polite") problems.push(`the status line after the scan is ${live}`);
    assert.deepEqual(problems.filter(Boolean), []);
  });

  test("each screen from the sidebar: marked, no serious fault, each list to its end", async () => {
    const problems = [];
    for (const [index, id] of SCREEN_IDS.entries()) {
      await showScreen(app, index);
      if (index === 0) problems.push(await ringProblem(app, "the sidebar"));
      const current = await app.evaluate(
        `return Array.from(document.querySelectorAll(".sidebar__nav button"),
           (b) => b.getAttribute("aria-current"));`,
      );
      if (current.join() !== SCREEN_IDS.map((_, i) => (i === index ? "page" : "")).join()) {
        problems.push(`${id}: aria-current of the sidebar buttons: ${JSON.stringify(current)}`);
      }
      const { violations } = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        axe.run(document, { resultTypes: ["violations"] }).then(done);`);
      for (const { id: rule, impact, nodes } of violations) {
        if (impact !== "critical" && impact !== "serious") continue;
        for (const node of nodes) {
          problems.push(`${id}: axe ${rule} (${impact}) at ${node.target.join(" ")}`);
        }
      }
      // Each box of the screen that scrolls: reached by Tab, scrolled to
      // its end by End. The scroll is animated.
      const scrolling = `Array.from(document.querySelectorAll(".main-shell *"))
        .filter(${SCROLLS})`;
      const lists = await app.evaluate(
        `return ${scrolling}.map((list) => (${DESCRIBE})(list).slice(0, 60));`,
      );
      for (const [at, list] of lists.entries()) {
        const find = `return ${scrolling}[${at}];`;
        try {
          await tabTo(app, `the list ${list}`, find);
          await app.press("End");
          await app.waitFor(
            `End to scroll ${list} to its end`,
            () => app.evaluate(`const list = (() => { ${find} })();
              return [list.scrollTop, list.scrollHeight - list.clientHeight];`),
            ([top, end]) => top >= end - 1,
            10_000,
          );
        } catch (failure) {
          problems.push(`${id}: ${failure.message}`);
        }
      }
      if (id === "stats") {
        const roles = [];
        const parts = [
          ".stats-table",
          ".stats-table__head > *",
          ".stats-table__row > :last-child",
        ];
        for (const selector of parts) {
          roles.push(await (await app.driver.findElement(By.css(selector))).getAriaRole());
        }
        if (roles.join() !== "table,columnheader,cell") {
          problems.push(`stats: the table, a head cell and a cell read as ${roles.join(", ")}`);
        }
      }
    }
    assert.deepEqual(problems.filter(Boolean), []);
  });

  test("a box found by its name, cleared, and the plan executed", async () => {
    await showScreen(app, SCREEN_IDS.indexOf("smart-clean"));
    const problems = [];
    const labelled = await app.evaluate(`
      const filter = document.querySelector(".search-input");
      return filter.labels.length > 0 || filter.matches("[aria-label], [aria-labelledby]");`);
    if (!labelled) problems.push("the filter has no label but its placeholder");
    // Each box named by its finding, and no two alike, with what
    // describes them.
    const names = [];
    const misnamed = [];
    for (const row of await app.driver.findElements(By.css(".finding-row"))) {
      const boxes = await row.findElements(By.css("input[type=checkbox]"));
      if (boxes.length === 0) continue;
      const finding = await (await row.findElement(By.css("h3"))).getAttribute("textContent");
      const name = await boxes[0].getAccessibleName();
      if (!name.includes(finding)) misnamed.push(`the box of ${finding} is named "${name}"`);
      names.push(`${name}, ${await description(app, boxes[0])}`);
    }
    problems.push(namesProblem("boxes", names, misnamed));

    await tabTo(
      app,
      `the box of ${CLEARED}`,
      `return Array.from(document.querySelectorAll(".finding-row"))
         .find((row) => row.querySelector("h3").textContent === ${JSON.stringify(CLEARED)})
         ?.querySelector("input[type=checkbox]");`,
    );
    const box = await app.driver.switchTo().activeElement();
    const boxName = await box.getAccessibleName();
    if (!boxName.includes(CLEARED)) {
      problems.push(`the box reached for ${CLEARED} is named "${boxName}"`);
    }
    problems.push(await ringProblem(app, "a ticked box"));
    await app.press("space");
    await app.waitFor("the box cleared", () => box.isSelected(), (ticked) => !ticked);

    await tabTo(app, "the execute button", first(".panel--plan .button--primary"));
    problems.push(await ringProblem(app, "the execute button"));
    await app.press("Return");
    await app.waitForStatus(texts.moved);
    problems.push(await focusProblem(app, "after the execution"));
    assert.deepEqual(problems.filter(Boolean), []);
  });

  test("a restore by its named button", async () => {
    // The execution shows the recovery screen, whose list may still be
    // the one before until the reload is shown: the 18 moved items come
    // first in the new one.
    await app.waitFor(
      "the moved items in the recovery list",
      () => app.texts(".stack-list__row--recovery:nth-child(-n + 18) strong"),
      (names) => names.length === 18 && !names.includes("node_modules"),
    );
    const problems = [];
    // Each named by its visible word first, then by its item; those
    // that can restore, no two alike, with what describes them.
    const names = [];
    const misnamed = [];
    const buttons = await app.driver.findElements(By.css(".stack-list__row--recovery button"));
    for (const button of buttons) {
      const [visible, item, enabled] = await app.evaluate(
        `const button = arguments[0];
         return [button.textContent.trim(),
                 button.closest(".stack-list__row").querySelector("strong").textContent,
                 !button.disabled];`,
        button,
      );
      const name = await button.getAccessibleName();
      if (!name.startsWith(visible) || !name.includes(item)) {
        misnamed.push(`the Restore button of ${item} is named "${name}"`);
      }
      if (enabled) names.push(`${name}, ${await description(app, button)}`);
    }
    problems.push(namesProblem("Restore buttons", names, misnamed));
    const restore = first(".stack-list__row--recovery button:enabled");
    await tabTo(app, "the first Restore button", restore);
    const name = await app.evaluate(`
      return document.activeElement.closest(".stack-list__row").querySelector("strong")
        .textContent;`);
    problems.push(await ringProblem(app, "a Restore button"));
    await app.press("Return");
    await app.waitForStatus(texts.restored(name));
    problems.push(await focusProblem(app, "after the restore"));
    assert.deepEqual(problems.filter(Boolean), []);
  });

  test("a setting changed by keys and saved", async () => {
    await showScreen(app, SCREEN_IDS.indexOf("settings"));
    const field = ".settings-grid input[type=number]";
    await tabTo(app, "the retention field", first(field));
    const problems = [await ringProblem(app, "the retention field")];
    // Emptied, then typed anew.
    await app.press("BackSpace", "BackSpace", "3", "0");
    const typed = await app.waitFor(
      "the typed days",
      () => app.evaluate(`${first(field)}.value;`),
      (value) => value.endsWith("0"),
    );
    if (typed !== "30") problems.push(`BackSpace twice and "30" give ${typed}`);
    await tabTo(app, "the save button", first(".panel .hero-panel__actions .button--primary"));
    problems.push(await ringProblem(app, "the save button"));
    await app.press("Return");
    await app.waitForStatus(texts.saved);
    problems.push(await focusProblem(app, "after the save"));
    const { settings } = await headless(environmentFor(app.home, null), "bootstrap_payload");
    if (settings.quarantineRetentionDays !== 30) {
      problems.push(`saved ${settings.quarantineRetentionDays} days`);
    }
    // Named by their labels alone: not the language shown, nor the days typed.
    const names = [];
    for (const selector of [".settings-grid select", field]) {
      names.push(await (await app.driver.findElement(By.css(selector))).getAccessibleName());
    }
    if (names.join() !== texts.fields.join()) {
      problems.push(`the fields are named ${JSON.stringify(names)}`);
    }

    // Down on the closed language select moves its value, and applies
    // no language before one is chosen.
    const language = `return [document.documentElement.lang,
      document.querySelector(".settings-grid select").value];`;
    await tabTo(app, "the language select", first(".settings-grid select"));
    const [lang, value] = await app.evaluate(language);
    await app.press("Down");
    const moved = ([, now]) => now !== value;
    await app.waitFor("Down to move the select", () => app.evaluate(language), moved);
    await app.nextFrames();
    const [shown] = await app.evaluate(language);
    if (shown !== lang) problems.push(`Down on the language select shows the page in ${shown}`);
    assert.deepEqual(problems.filter(Boolean), []);
  });

  test("Return on the closed language select applies its language and opens nothing", async () => {
    const select = first(".settings-grid select");
    await tabTo(app, "the language select", select);
    const state = `const select = (() => { ${select} })();
      return [document.documentElement.lang, select.value, document.activeElement === select];`;
    // Escape takes back the value that the test before moved to, and Down moves it anew.
    await app.press("Escape");
    const read = () => app.evaluate(state);
    const [, value] = await app.waitFor("Escape to take back the value", read, ([lang, now]) =>
      lang === now,
    );
    await app.press("Down");
    const [, shown] = await app.waitFor("Down to move the value", read, ([, now]) => now !== value);
    await app.press("Return");
    await app.waitFor("Return to apply the language", read, ([lang]) => lang === shown);
    // WebKit's pop-up opens within a few frames of the key, if at all.
    const problems = [];
    const opened = await app
      .waitFor("a pop-up", () => app.windowsShown(), (windows) => windows.length > 1, 1_500)
      .catch(() => null);
    if (opened) problems.push("Return opened the select's pop-up too");
    await app.press("Escape");
    await app.waitFor("no pop-up", () => app.windowsShown(), (windows) => windows.length === 1);
    await app.nextFrames();
    const [lang, , focused] = await app.evaluate(state);
    if (!focused) problems.push(`after Escape the focus is off the select`);
    if (lang !== shown) problems.push(`after Escape the page is in ${lang}, not ${shown}`);
    assert.deepEqual(problems, []);
  });
  });
}
