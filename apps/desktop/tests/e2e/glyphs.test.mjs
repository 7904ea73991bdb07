// Text in every script shown whole, as a user sees it with the fonts of a
// desktop (scripts/setup installs Noto for Devanagari, Arabic and Chinese,
// Japanese and Korean): measured on the window's pixels, not on the boxes
// that the layout gives the text. A glyph's ink may rise above or sink below
// its line's box; where that box clips, the ink is cut off.
//
// On the seven screens after the demo scan, in each of the six languages, on
// an English, a Hindi and a Japanese system (a Hindi locale makes fontconfig
// rank the fonts otherwise and raises the Devanagari of the first line; a
// Japanese one sets Latin letters in the Japanese font, whose lines are
// taller), every list shows its first row whole where it stands: a plan item
// can be read whole before it is executed. In each language on the English
// system, and in the system's own language on the other two:
// - no box that clips (overflow other than visible, a button, an input, a
//   select) has text ink on its upper or lower edge: a glyph cut there leaves
//   its stroke on the edge's row of pixels (lines run sideways, so a glyph
//   reaches out of its line upwards and downwards; text that is too wide for
//   its box is measured by its width);
// - the title's lines keep apart: no ink of one line touches the next's, and
//   the eyebrow's does not touch the title's first line;
// - the filter box is as wide as its whole placeholder;
// - names and paths break after a "/", a "-" or a blank where their line
//   holds one, as in every language (Korean breaks its prose at blanks only);
// - each button's label sits in the button's middle (on the Hindi and the
//   Japanese system, in every language on the settings screen too: a
//   system's fonts place every script's letters in their line).
// A focused scan of a home whose projects lie in long Korean and English
// folders, none with a blank or a "-", shows paths that break after a "/",
// in Korean and in English.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { AppWindow, SCREEN_IDS, firstRowsCut } from "./harness.mjs";
import { inkBetween, inkOnRow, touching } from "./ink.mjs";

const LANGUAGES = ["en", "zh-CN", "ja", "ko", "ar", "hi"];
// status.settingsSaved: the status line then holds the language's own script.
const SAVED = {
  en: "Settings saved.",
  "zh-CN": "设置已保存。",
  ja: "設定を保存しました。",
  ko: "설정이 저장되었습니다.",
  ar: "تم حفظ الإعدادات.",
  hi: "सेटिंग्स सहेजी गईं।",
};

// Opens the program in its window, runs `use` with it, and closes it.
async function withWindow(options, use) {
  const app = await AppWindow.open(options);
  try {
    await use(app);
  } finally {
    await app.close();
  }
}

// The demo scan: its findings fill the lists, its status names how many.
async function demoScan(app, done) {
  await app.click(".hero-panel .button--secondary");
  await app.waitForStatus(done);
}

// Saves the settings: the status line says so in the interface's language.
async function saveSettings(app, language) {
  await app.showScreenAt(SCREEN_IDS.indexOf("settings"));
  await app.click(".settings-form ~ .hero-panel__actions .button--primary");
  await app.waitForStatus(SAVED[language]);
}

// In the page: every box that clips, with the rectangle it clips to, scrolled
// back to where a user first sees it. A box that scrolls may cut what lies
// beyond its end (the user scrolls there), not what lies at its start.
function clippingBoxes() {
  document.activeElement?.blur();
  for (const element of document.querySelectorAll("*")) element.scrollTop = element.scrollLeft = 0;
  const name = (element) => {
    const classes = String(element.className).trim().split(/\s+/).filter(Boolean);
    const text = (element.textContent || element.placeholder || "").trim().slice(0, 30);
    return [element.tagName.toLowerCase(), ...classes].join(".") + (text ? ` "${text}"` : "");
  };
  const boxes = [];
  for (const element of document.querySelectorAll("body *")) {
    const style = getComputedStyle(element);
    const control = /^(BUTTON|INPUT|SELECT|TEXTAREA)$/.test(element.tagName);
    const clips = control || style.overflowX !== "visible" || style.overflowY !== "visible";
    if (!clips || style.visibility === "hidden" || element.getClientRects().length === 0) continue;
    const r = element.getBoundingClientRect();
    // A button clips to its padding box; an input and a select to their content box.
    const inset = (side) =>
      parseFloat(style[`border${side}Width`]) +
      (/^(INPUT|SELECT|TEXTAREA)$/.test(element.tagName) ? parseFloat(style[`padding${side}`]) : 0);
    const box = {
      name: name(element),
      left: r.left + inset("Left"),
      top: r.top + inset("Top"),
      right: r.right - inset("Right"),
      bottom: r.bottom - inset("Bottom"),
      beyondEnd: !control && element.scrollHeight > element.clientHeight + 1,
      button: element.classList.contains("button"),
    };
    // What of it shows inside the boxes around it that clip (a control
    // scrolled out of its list shows nothing).
    const shown = { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
    for (let up = element.parentElement; up; up = up.parentElement) {
      const around = getComputedStyle(up);
      if (around.overflowX === "visible" && around.overflowY === "visible") continue;
      const u = up.getBoundingClientRect();
      const top = u.top + up.clientTop;
      // A right-to-left box has its scroll bar on the left, which WebKit
      // does not count in clientLeft.
      const borderLeft = parseFloat(around.borderLeftWidth);
      const bar = u.width - borderLeft - parseFloat(around.borderRightWidth) - up.clientWidth;
      const left = u.left + borderLeft + (around.direction === "rtl" ? bar : 0);
      shown.left = Math.max(shown.left, left);
      shown.right = Math.min(shown.right, left + up.clientWidth);
      shown.top = Math.max(shown.top, top);
      shown.bottom = Math.min(shown.bottom, top + up.clientHeight);
    }
    if (shown.right - shown.left >= 2) boxes.push({ ...box, shown });
  }
  return boxes;
}

// The boxes that clip, and where the text on the screen as it stands puts
// its ink.
async function textInk(app) {
  const boxes = await app.evaluate(clippingBoxes);
  const drawn = await app.pixels();
  await app.evaluate(
    'document.documentElement.style.setProperty("-webkit-text-fill-color", "transparent");',
  );
  const blank = await app.pixels();
  await app.evaluate('document.documentElement.style.removeProperty("-webkit-text-fill-color");');
  return { boxes, map: inkBetween(drawn, blank) };
}

// What a user does not see of the text.
function cutGlyphs({ boxes, map }) {
  const problems = [];
  for (const box of boxes) {
    const [left, right] = [Math.ceil(box.shown.left), Math.floor(box.shown.right)];
    const edges = [["top", Math.ceil(box.top)]];
    if (!box.beyondEnd) edges.push(["bottom", Math.floor(box.bottom) - 1]);
    for (const [edge, y] of edges) {
      if (y < box.shown.top || y >= box.shown.bottom) continue;
      const ink = inkOnRow(map, y, left, right);
      if (ink.length) {
        problems.push(`${box.name} cuts glyphs at its ${edge} edge (y ${y}, x ${ink.slice(0, 4)})`);
      }
    }
  }
  return problems;
}

// Each button's label sits in its middle: its ink's middle no more than 1.5px
// above the button's, and no more than 3px below it, where descenders ("p",
// "g") hang. A font's line box need not be centred on its letters; a Hindi
// system's fonts lifted labels by 2.5 to 6px.
function labelsOffCentre({ boxes, map }) {
  const problems = [];
  for (const box of boxes) {
    if (!box.button || box.shown.top > box.top || box.shown.bottom < box.bottom) continue;
    const [left, right] = [Math.ceil(box.shown.left), Math.floor(box.shown.right)];
    const [top, bottom] = [Math.ceil(box.top), Math.floor(box.bottom)];
    const inked = [];
    for (let y = top; y < bottom; y += 1) if (inkOnRow(map, y, left, right).length) inked.push(y);
    if (inked.length === 0) continue;
    const above = inked[0] - top;
    const below = bottom - 1 - inked.at(-1);
    if (below - above > 3 || above - below > 6) {
      problems.push(`${box.name} has its label ${above}px from its top, ${below}px from its bottom`);
    }
  }
  return problems;
}

// In the page: the title taken apart into its lines. A copy of it stands in
// its place while the original is not displayed, its text in one span a word
// (one a character where a line breaks inside a word), which breaks its lines
// where the original breaks them. The eyebrow and each line of the copy are
// layers, marked with their number.
function splitTitle() {
  const title = document.querySelector(".hero-panel h2");
  const height = title.getBoundingClientRect().height;
  const lineHeight = parseFloat(getComputedStyle(title).lineHeight);
  const copy = title.cloneNode(false);
  copy.dataset.inkCopy = "";
  const span = (text) =>
    copy.appendChild(Object.assign(document.createElement("span"), { textContent: text }));
  const segments = (text, granularity) =>
    [...new Intl.Segmenter(document.documentElement.lang, { granularity }).segment(text)].map(
      (part) => part.segment,
    );
  for (const word of segments(title.textContent, "word")) span(word);
  title.after(copy);
  title.style.setProperty("display", "none");
  // The lines an element's boxes stand on, told apart by half a line's height.
  const lines = (element) =>
    new Set([...element.getClientRects()].map((r) => Math.round(r.top / (lineHeight / 2))));
  for (const word of [...copy.children]) {
    if (lines(word).size < 2) continue;
    for (const character of segments(word.textContent, "grapheme")) {
      word.before(Object.assign(document.createElement("span"), { textContent: character }));
    }
    word.remove();
  }
  let line = 0;
  let top = null;
  for (const part of copy.children) {
    const rect = [...part.getClientRects()].find((r) => r.width > 0);
    if (rect && top !== null && rect.top > top + lineHeight / 2) line += 1;
    if (rect && (top === null || rect.top > top + lineHeight / 2)) top = rect.top;
    part.dataset.inkLayer = line + 1;
  }
  // Then one span a line: WebKit may draw the end of one span with the next.
  const texts = Array.from({ length: line + 1 }, (_, index) =>
    [...copy.querySelectorAll(`[data-ink-layer="${index + 1}"]`)]
      .map((part) => part.textContent)
      .join(""),
  );
  copy.replaceChildren();
  texts.forEach((text, index) => (span(text).dataset.inkLayer = index + 1));
  document.querySelector(".hero-panel .eyebrow").dataset.inkLayer = 0;
  const copied = copy.getBoundingClientRect().height;
  const broken = [...copy.children].some((part) => lines(part).size > 1);
  return copied === height && !broken
    ? texts
    : `the title's copy breaks otherwise: ${copied}px high, the title ${height}px`;
}

function joinTitle() {
  document.querySelector("[data-ink-copy]")?.remove();
  document.querySelector(".hero-panel h2").style.removeProperty("display");
  const eyebrow = document.querySelector(".hero-panel .eyebrow");
  eyebrow.style.removeProperty("-webkit-text-fill-color");
  delete eyebrow.dataset.inkLayer;
}

// The eyebrow and the title's lines, each against the one below it.
async function crowdedTitle(app) {
  const lines = await app.evaluate(splitTitle);
  try {
    if (!Array.isArray(lines)) return [lines];
    // Every layer's text transparent but the one `shown` (none when null).
    const show = (shown) =>
      app.evaluate(
        `for (const part of document.querySelectorAll("[data-ink-layer]")) {
           const fill = part.dataset.inkLayer === arguments[0] ? "currentcolor" : "transparent";
           part.style.setProperty("-webkit-text-fill-color", fill);
         }`,
        String(shown),
      );
    await show(null);
    const blank = await app.pixels();
    const inks = [];
    for (let layer = 0; layer <= lines.length; layer += 1) {
      await show(layer);
      inks.push(inkBetween(await app.pixels(), blank));
    }
    const names = ["the eyebrow", ...lines.map((line) => `"${line.trim()}"`)];
    const problems = [];
    for (let layer = 0; layer + 1 < inks.length; layer += 1) {
      const places = touching(inks[layer], inks[layer + 1]);
      if (places.length) {
        problems.push(`${names[layer]} touches ${names[layer + 1]} at ${places.join(" ")}`);
      }
    }
    return problems;
  } finally {
    await app.evaluate(joinTitle);
  }
}

// In the page: the filter's room for its text against its placeholder's width.
function filterRoom() {
  const input = document.querySelector(".search-input");
  const style = getComputedStyle(input);
  const ghost = document.createElement("span");
  ghost.textContent = input.placeholder;
  for (const property of ["font", "letter-spacing", "word-spacing", "text-transform"]) {
    ghost.style.setProperty(property, style.getPropertyValue(property));
  }
  ghost.style.setProperty("position", "absolute");
  ghost.style.setProperty("white-space", "pre");
  ghost.style.setProperty("visibility", "hidden");
  input.parentElement.append(ghost);
  const needed = ghost.getBoundingClientRect().width;
  ghost.remove();
  const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return room + 0.5 < needed
    ? [`the filter has ${Math.round(room)}px for its placeholder of ${Math.ceil(needed)}px`]
    : [];
}

// Where each screen shows names and paths: the hotspots' and the targets'
// paths and the hotspots' names; the findings' and the plan items' names and
// the findings' paths; the recovery items' names and first places.
const NAMES_AND_PATHS = {
  overview: ".panel:first-child .stack-list__row :is(strong, p), .panel:last-child .stack-list__row p",
  "smart-clean": ".finding-row__head h3, .finding-row__path, .stack-list__row--plan strong",
  recovery: ".stack-list__row :is(strong, p)",
};

// In the page: names and paths broken inside a word where the line held an
// earlier place to break (after a blank, a "/" or a "-"), as in
// "android-studio-2023.1.1.28-ma" over "c.dmg". A name with no such place
// breaks where it must. Each line's text is read off the place of each
// character; an element's text may come in several text nodes, with <wbr>
// (a place to break, no character) between them.
function wordsBroken(selector) {
  for (const element of document.querySelectorAll("*")) element.scrollTop = element.scrollLeft = 0;
  const problems = [];
  for (const element of document.querySelectorAll(selector)) {
    const nodes = [...element.childNodes];
    const isText = (node) => node.nodeType === Node.TEXT_NODE;
    if (!nodes.every((node) => isText(node) || node.nodeName === "WBR")) continue;
    // Each character with its node and its place in that node.
    const characters = nodes
      .filter(isText)
      .flatMap((node) => Array.from({ length: node.data.length }, (_, offset) => [node, offset]));
    const text = characters.map(([node, offset]) => node.data[offset]).join("");
    const range = document.createRange();
    const lines = [];
    let top = null;
    for (let at = 0; at < text.length; at += 1) {
      const [node, offset] = characters[at];
      range.setStart(node, offset);
      range.setEnd(node, offset + 1);
      const rect = [...range.getClientRects()].find((r) => r.width > 0);
      if (rect === undefined) continue;
      if (top === null || rect.top > top + rect.height / 2) {
        lines.push(at);
        top = rect.top;
      }
    }
    const breaksAfter = (at) => /[\s/-]/.test(text[at]);
    for (let line = 1; line < lines.length; line += 1) {
      const [from, to] = [lines[line - 1], lines[line]];
      if (/\s/.test(text[to]) || breaksAfter(to - 1)) continue;
      for (let at = from; at < to - 1; at += 1) {
        if (!breaksAfter(at)) continue;
        problems.push(`"${text}" breaks as "${text.slice(from, to)}" / "${text.slice(to)}"`);
        break;
      }
    }
  }
  return problems;
}

// Every check on every screen, in the language the page shows.
async function inspect(app, language) {
  const problems = [];
  const note = (where, found) => problems.push(...found.map((problem) => `${where}: ${problem}`));
  note(`${language} title`, await crowdedTitle(app));
  for (const [index, id] of SCREEN_IDS.entries()) {
    await app.showScreenAt(index);
    if (id === "smart-clean") note(`${language} ${id}`, await app.evaluate(filterRoom));
    note(`${language} ${id}`, await app.evaluate(firstRowsCut));
    if (id in NAMES_AND_PATHS) {
      note(`${language} ${id}`, await app.evaluate(wordsBroken, NAMES_AND_PATHS[id]));
    }
    const ink = await textInk(app);
    note(`${language} ${id}`, cutGlyphs(ink));
    note(`${language} ${id}`, labelsOffCentre(ink));
  }
  return problems;
}

// The lists alone on every screen, in each language but the one inspected,
// and the labels of the settings screen's buttons (the scan buttons' too).
async function listRooms(app, system, inspected) {
  const problems = [];
  for (const language of LANGUAGES.filter((code) => code !== inspected)) {
    await app.chooseLanguage(language);
    for (const [index, id] of SCREEN_IDS.entries()) {
      await app.showScreenAt(index);
      const found = await app.evaluate(firstRowsCut);
      if (id === "settings") found.push(...labelsOffCentre(await textInk(app)));
      problems.push(...found.map((problem) => `${system}, ${language} ${id}: ${problem}`));
    }
  }
  return problems;
}

test("every script and first row shows whole, on an English system in each language", async () => {
  await withWindow({}, async (app) => {
    await app.waitForStatus((text) => text.startsWith("Bootstrap failed: "));
    await demoScan(app, "23 candidate(s) classified.");
    const problems = [];
    for (const language of LANGUAGES) {
      await app.chooseLanguage(language);
      await saveSettings(app, language);
      problems.push(...(await inspect(app, language)));
      await app.screenshot(`glyphs-${language}`);
    }
    assert.deepEqual(problems, []);
  });
});

// Projects whose build output a focused scan finds, their folders named
// without a blank or a "-": a path then holds only its "/" to break after.
// Long enough that lines end inside their folders' names, wherever the home
// lies.
const LONG_PROJECTS = [
  [
    "Projects",
    "고객포털모노레포작업공간",
    "웹대시보드프런트엔드",
    "서버렌더링애플리케이션",
    "빌드결과물보관함",
    "dist",
  ],
  [
    "Projects",
    "ClientPortalMonorepoWorkspace",
    "WebDashboardFrontendRendering",
    "ServerSideApplicationBundle",
    "dist",
  ],
];

test("long Korean and English paths break after a slash, in Korean and in English", async () => {
  await withWindow({}, async (app) => {
    for (const parts of LONG_PROJECTS) {
      const bundle = path.join(app.home, ...parts, "bundle.js");
      fs.mkdirSync(path.dirname(bundle), { recursive: true });
      fs.writeFileSync(bundle, "");
      fs.truncateSync(bundle, 300 * 1024 * 1024);
    }
    await app.waitForStatus((text) => text.startsWith("Bootstrap failed: "));
    await app.click(".hero-panel .button--primary");
    await app.waitForStatus("2 candidate(s) classified.");
    const problems = [];
    for (const language of ["ko", "en"]) {
      await app.chooseLanguage(language);
      await app.showScreenAt(SCREEN_IDS.indexOf("smart-clean"));
      const lines = await app.evaluate(
        `return Array.from(document.querySelectorAll(".finding-row__path"),
           (p) => Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight)));`,
      );
      assert.ok(
        lines.every((count) => count > 1),
        `${language}: paths on ${lines} lines`,
      );
      const found = await app.evaluate(wordsBroken, ".finding-row__path");
      problems.push(...found.map((problem) => `${language}: ${problem}`));
    }
    await app.screenshot("glyphs-long-paths");
    assert.deepEqual(problems, []);
  });
});

// A system whose own language the interface follows at start: its locale, its
// language and the status line's texts in it.
const SYSTEMS = [
  {
    locale: "hi_IN.UTF-8",
    language: "hi",
    failed: "प्रारंभ विफल: ",
    scanned: "23 उम्मीदवार वर्गीकृत हुए।",
  },
  {
    locale: "ja_JP.UTF-8",
    language: "ja",
    failed: "初期化失敗: ",
    scanned: "23 件を分類しました。",
  },
];

for (const { locale, language, failed, scanned } of SYSTEMS) {
  test(`${language} and the first rows in each language show whole on ${locale}`, async () => {
    await withWindow({ language: null, locale }, async (app) => {
      const system = `${language} system`;
      await app.waitForStatus((text) => text.startsWith(failed));
      assert.equal(await app.evaluate("return document.documentElement.lang;"), language);
      const problems = await inspect(app, `${system}, start`);
      await demoScan(app, scanned);
      await saveSettings(app, language);
      problems.push(...(await inspect(app, system)));
      await app.screenshot(`glyphs-${language}-system`);
      problems.push(...(await listRooms(app, system, language)));
      assert.deepEqual(problems, []);
    });
  });
}
