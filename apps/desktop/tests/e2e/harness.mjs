// What every real-window test needs: a virtual X server, WebKitWebDriver on a
// free loopback port, a session that starts the automation build of vantrel in
// a throw-away home, helpers that read the page's DOM, and an end that leaves
// no process, no moved item and no temporary folder behind.
//
// The suite runs inside a network namespace whose only interface is loopback
// (see ./offline): nothing leaves the machine, and the start-up update check
// fails as it does in CI.

import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { afterEach } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { Builder, By, Key } from "selenium-webdriver";

import { decodePng, inkBetween } from "./ink.mjs";

export { By, Key } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceRoot = path.resolve(here, "../../../..");

export const program = process.env.VANTREL_PROGRAM;
export const invokeProgram = process.env.VANTREL_INVOKE;
export const screenWatchProgram = process.env.VANTREL_SCREEN_WATCH;
// The program scans the demo workspace of the source tree it was built from.
export const demoWorkspace = path.join(sourceRoot, "fixtures", "demo-workspace");
// Homes and screenshots live in the build folder: on the workspace's file
// system, since a quarantine on another one would make every move a skip.
export const outDir = process.env.VANTREL_E2E_OUT ?? path.join(sourceRoot, "build", "e2e");
export const screenshotDir = path.join(outDir, "screenshots");
// One file a session: what the driver, the program and WebKit's processes
// wrote to their standard error (the driver hands the program its own).
export const logDir = path.join(outDir, "logs");

const runFile = promisify(execFile);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Where the program serves its page.
const appOrigin = "vantrel://localhost";

// The screens in sidebar order.
export const SCREEN_IDS = [
  "overview",
  "smart-clean",
  "stats",
  "history",
  "recovery",
  "permissions",
  "settings",
];

// Runs in the page (give it to evaluate): each list whose first row a user
// cannot see whole where the list stands, inside its own edges and those of
// every box around it that clips. Every box is first put back at its start,
// where a user first sees it: WebDriver scrolls boxes, even those that do not
// scroll for a user, to reach what it clicks. In the statistics table the
// first row is the first day's, below the table's head.
export function firstRowsCut() {
  for (const element of document.querySelectorAll("*")) element.scrollTop = element.scrollLeft = 0;
  const clips = (element) => {
    const style = getComputedStyle(element);
    return style.overflowX !== "visible" || style.overflowY !== "visible";
  };
  // Inside the borders and beside the scroll bar, where the content shows. A
  // right-to-left box has its scroll bar on the left, which WebKit does not
  // count in clientLeft.
  const inside = (element) => {
    const r = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const borderLeft = parseFloat(style.borderLeftWidth);
    const bar = r.width - borderLeft - parseFloat(style.borderRightWidth) - element.clientWidth;
    const left = r.left + borderLeft + (style.direction === "rtl" ? bar : 0);
    const top = r.top + element.clientTop;
    return { left, top, right: left + element.clientWidth, bottom: top + element.clientHeight };
  };
  const problems = [];
  for (const list of document.querySelectorAll(".stack-list, .finding-list, .stats-table")) {
    const row = list.querySelector(
      ":scope > :is(.stack-list__row, .finding-row, .stats-table__row)",
    );
    if (row === null) continue;
    const shown = inside(list);
    for (let up = list.parentElement; up; up = up.parentElement) {
      if (!clips(up)) continue;
      const around = inside(up);
      shown.left = Math.max(shown.left, around.left);
      shown.top = Math.max(shown.top, around.top);
      shown.right = Math.min(shown.right, around.right);
      shown.bottom = Math.min(shown.bottom, around.bottom);
    }
    shown.top = Math.max(shown.top, 0);
    shown.bottom = Math.min(shown.bottom, window.innerHeight);
    const r = row.getBoundingClientRect();
    if (
      r.left < shown.left - 0.5 ||
      r.right > shown.right + 0.5 ||
      r.top < shown.top - 0.5 ||
      r.bottom > shown.bottom + 0.5
    ) {
      const title = row.querySelector("strong, h3, span")?.textContent.slice(0, 40);
      const room = Math.max(0, Math.round(shown.bottom - shown.top));
      const needed = Math.round(r.bottom - Math.min(r.top, shown.top));
      problems.push(
        `the list ${list.className} shows ${room}px; its first row "${title}" needs ${needed}px`,
      );
    }
  }
  return problems;
}

// Waits patiently: the sanitizer build is several times slower than a release.
export const patience = 30_000;

export function requireSetUp() {
  const missing = [];
  if (!program) missing.push("VANTREL_PROGRAM (the automation build of vantrel)");
  if (!invokeProgram) missing.push("VANTREL_INVOKE (vantrel-invoke of the same build)");
  if (missing.length) throw new Error(`the suite needs ${missing.join(" and ")}`);
  const outside = Object.keys(os.networkInterfaces()).filter((name) => name !== "lo");
  if (outside.length) {
    throw new Error(
      `interfaces ${outside.join(", ")} reach beyond this machine; run the suite through ` +
        `apps/desktop/tests/e2e/offline`,
    );
  }
  if (!fs.existsSync(demoWorkspace)) {
    throw new Error(`${demoWorkspace} is missing; scripts/setup makes it`);
  }
}

// A fresh home with its data folders, next to the demo workspace's disk.
export function makeHome() {
  const homes = path.join(outDir, "homes");
  fs.mkdirSync(homes, { recursive: true });
  const home = fs.mkdtempSync(path.join(homes, "home-"));
  if (fs.statSync(home).dev !== fs.statSync(demoWorkspace).dev) {
    fs.rmSync(home, { recursive: true });
    throw new Error(`${outDir} is not on the file system of ${demoWorkspace}`);
  }
  return home;
}

// The environment the program and the headless driver see: this home, an
// English system language, no language-model endpoint. The C library's
// locale is C.UTF-8, which every system has (en_US.UTF-8 is generated on
// request only); the web view takes its language from LANGUAGE, English
// unless a test names another system language. A test may name another
// locale too (`LANG`, such as hi_IN.UTF-8, which scripts/setup makes), with
// `language` null so that LANGUAGE is unset and the locale alone decides.
export function environmentFor(home, display, language = "en_US", locale = "C.UTF-8") {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    LANG: locale,
    LANGUAGE: language,
  };
  if (display) env.DISPLAY = display;
  else delete env.DISPLAY;
  for (const name of [
    "WAYLAND_DISPLAY",
    "LC_ALL",
    "LC_MESSAGES",
    "LC_CTYPE",
    "VANTREL_LLM_BASE_URL",
    "VANTREL_LLM_API_KEY",
    ...(language === null ? ["LANGUAGE"] : []),
  ]) {
    delete env[name];
  }
  return env;
}

// Runs vantrel-invoke; resolves with the parsed answer, rejects with the
// rejection message (which it writes to its standard error stream).
export async function headless(env, command, args = {}) {
  try {
    const { stdout } = await runFile(invokeProgram, [command, JSON.stringify(args)], {
      env,
      maxBuffer: 64 * 1024 * 1024,
    });
    return JSON.parse(stdout);
  } catch (failure) {
    if (failure.code === 1) throw new Error(failure.stderr.trim());
    throw failure;
  }
}

// Runs vantrel-invoke once in a home of its own, removed afterwards.
export async function headlessOnce(command, args = {}) {
  const home = makeHome();
  try {
    return await headless(environmentFor(home, null), command, args);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// Puts back every item still in the quarantine of this home, through the
// program's own restore. Resolves with the names it restored. A record whose
// quarantined copy is gone holds nothing to put back: a store made for a
// test holds such records.
export async function restoreOpenItems(env) {
  const { recovery } = await headless(env, "bootstrap_payload");
  const restored = [];
  for (const item of recovery) {
    if (item.restoredAt != null || !fs.existsSync(item.quarantinePath)) continue;
    await headless(env, "restore_recovery_item", { id: item.id });
    restored.push(item.displayName);
  }
  return restored;
}

// Every entry below a folder: folders end in "/", files carry their length.
export function listing(root) {
  const rows = [];
  const walk = (folder, prefix) => {
    const entries = fs.readdirSync(folder, { withFileTypes: true });
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      const full = path.join(folder, entry.name);
      const relative = prefix + entry.name;
      if (entry.isDirectory()) {
        rows.push(`${relative}/`);
        walk(full, `${relative}/`);
      } else {
        rows.push(`${relative} ${fs.lstatSync(full).size}`);
      }
    }
  };
  walk(root, "");
  return rows;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Xvfb picks a free display itself and writes its number to fd 3.
function startXvfb(started) {
  return new Promise((resolve, reject) => {
    const xvfb = spawn(
      "Xvfb",
      ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"],
      { stdio: ["ignore", "ignore", "ignore", "pipe"] },
    );
    started.push(xvfb);
    let text = "";
    xvfb.once("error", reject);
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
  });
}

// Runs `work(display)` with an X server of its own, stopped afterwards.
export async function withDisplay(work) {
  const started = [];
  try {
    return await work(await startXvfb(started));
  } finally {
    for (const child of started) await stop(child);
  }
}

async function startDriver(started, env, logFile) {
  const port = await freePort();
  const log = fs.openSync(logFile, "w");
  let driver;
  try {
    driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", log, log], env });
  } finally {
    fs.closeSync(log);
  }
  started.push(driver);
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    try {
      const reply = await fetch(`${url}/status`);
      if (reply.ok) return url;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

// Starts a program on the session's display, ended with the session. It
// keeps what it writes (openbox its log) in the session's home.
export async function startOnDisplay(app, command, args, stdio) {
  const env = environmentFor(app.home, app.display);
  const child = spawn(command, args, { env, stdio });
  await new Promise((resolve, reject) => {
    child.once("spawn", resolve);
    child.once("error", (failure) =>
      reject(new Error(`${command} did not start: ${failure.message}; scripts/setup installs it`)),
    );
  });
  app.started.push(child);
  return child;
}

// A child process, or a helper that ends its own (a screen reader).
async function stop(child) {
  if (typeof child.stop === "function") return child.stop();
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
}

function parentOf(pid) {
  try {
    // The command name in parentheses may hold blanks; the fields after it do not.
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return 0;
  }
}

// The processes of this network namespace other than this test process and
// the ones that started it: whatever the suite left running.
export function strayProcesses() {
  const own = fs.readlinkSync("/proc/self/ns/net");
  const ancestors = new Set();
  for (let pid = process.pid; pid > 1; pid = parentOf(pid)) ancestors.add(pid);
  const strays = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || ancestors.has(Number(name))) continue;
    try {
      if (fs.readlinkSync(`/proc/${name}/ns/net`) !== own) continue;
      const command = fs.readFileSync(`/proc/${name}/cmdline`, "utf8").replaceAll("\0", " ");
      strays.push(`${name} ${command.trim()}`);
    } catch {
      // gone meanwhile, or another user's
    }
  }
  return strays;
}

// The log file of the next session, named after the test file that opens it.
let sessionsOpened = 0;
function nextLogFile() {
  fs.mkdirSync(logDir, { recursive: true });
  sessionsOpened += 1;
  const script = path.basename(process.argv[1] ?? "session").replace(/(\.test)?\.mjs$/, "");
  return path.join(logDir, `${script}-${sessionsOpened}.log`);
}

// Sessions a failing test shows the last lines of: those open now, and
// those that ended during the test.
const shownOnFailure = new Set();

// "page crash or hang" is all the driver knows of a program that ended, and
// an assertion knows nothing of what the program wrote: the lines say why.
// Only under the test runner (the window benchmark uses this module too).
if (process.env.NODE_TEST_CONTEXT) {
  afterEach((t) => {
    if (!t.passed) for (const app of shownOnFailure) t.diagnostic(app.lastLines());
    for (const app of shownOnFailure) if (app.closed) shownOnFailure.delete(app);
  });
}

async function settleStrays() {
  const deadline = Date.now() + 10_000;
  while (strayProcesses().length && Date.now() < deadline) await sleep(100);
  return strayProcesses();
}

// Watches with vantrel-screen-watch the first window of `kind` that maps on
// the app's display from now on: "window", or "popup" after a click at
// `click` ([x, y] on the screen). Its first and last frames become
// screenshots `<name>-first.png` and `<name>-last.png`. Ended with the
// session, or by `finish`.
export async function watchScreen(app, kind, name, click = []) {
  if (!screenWatchProgram) {
    throw new Error("the screen's frames need VANTREL_SCREEN_WATCH (vantrel-screen-watch)");
  }
  fs.mkdirSync(screenshotDir, { recursive: true });
  const shots = ["first", "last"].map((which) => path.join(screenshotDir, `${name}-${which}.png`));
  const child = spawn(screenWatchProgram, [kind, ...shots, ...click.map(String)], {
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
    until: (what, accept, timeout = patience) =>
      app.waitFor(
        `the screen: ${what}`,
        async () => ({ lines: [...lines], errors }),
        () => accept(frames()),
        timeout,
      ),
    // Whether the window has mapped.
    mapped: () => lines.some((line) => line.startsWith("mapped ")),
    // Where the window stands on the screen and how large it is.
    place() {
      const mapped = lines.map((line) => line.match(/^mapped (\d+)x(\d+)\+(-?\d+)\+(-?\d+)$/));
      const [, width, height, x, y] = mapped.find(Boolean).map(Number);
      return { width, height, x, y };
    },
    // Waits until no new frame has come for a while: the window holds still.
    async settled() {
      let count = -1;
      await app.waitFor("the window to hold still", async () => frames().length, (seen) => {
        const still = seen === count;
        count = seen;
        return still;
      });
      await new Promise((resolve) => setTimeout(resolve, 250));
      if (frames().length !== count) await watch.settled();
    },
    // Moves the pointer to x, y on the screen, as a user's hand does.
    point(x, y) {
      child.stdin.write(`point ${x} ${y}\n`);
    },
    // The last frame as the screen showed it.
    async frame(frameName) {
      const file = path.join(screenshotDir, `${frameName}.png`);
      child.stdin.write(`save ${file}\n`);
      await app.waitFor(`vantrel-screen-watch to save ${file}`, async () => [...lines], (seen) =>
        seen.includes(`saved ${file}`),
      );
      lines.splice(lines.indexOf(`saved ${file}`), 1);
      return decodePng(fs.readFileSync(file));
    },
    // Stops watching; resolves with every frame seen.
    async finish() {
      child.stdin.end();
      const code = await exited;
      if (code !== 0) throw new Error(`vantrel-screen-watch ended with ${code}: ${errors}`);
      return frames();
    },
  };
  await app.waitFor(
    "vantrel-screen-watch to watch the display",
    async () => ({ lines: [...lines], errors, ended: child.exitCode }),
    (seen) => seen.lines.includes("watching") || seen.ended !== null,
  );
  if (!lines.includes("watching")) throw new Error(`vantrel-screen-watch did not start: ${errors}`);
  return watch;
}

// The program in its window, driven through one WebDriver session.
export class AppWindow {
  // In a fresh home, removed at close; or in `home`, which the caller keeps
  // (a later start there finds its caches warm). With `early`, the driver
  // does not wait for the page to load before it runs a script, so that the
  // status line is watched from its very first render. `binary` is the
  // program that the driver starts; `language` and `locale` are the system's
  // (see environmentFor). `beforeStart(app)` runs once the X server
  // (`app.display`) is up, before the program starts; it may give variables
  // to add to the program's environment (undefined removes one).
  static async open({
    home,
    early = false,
    binary = program,
    language,
    locale,
    beforeStart,
  } = {}) {
    requireSetUp();
    const started = [];
    const app = new AppWindow(home ?? makeHome(), started, home === undefined);
    try {
      const display = await startXvfb(started);
      app.display = display;
      const added = (await beforeStart?.(app)) ?? {};
      app.env = environmentFor(app.home, display, language, locale);
      for (const [name, value] of Object.entries(added)) {
        if (value === undefined) delete app.env[name];
        else app.env[name] = value;
      }
      const url = await startDriver(started, app.env, app.logFile);
      shownOnFailure.add(app);
      // The driver starts the program when it opens the session.
      app.launchedAt = Date.now();
      app.driver = await new Builder()
        .usingServer(url)
        .withCapabilities({
          browserName: "Vantrel",
          "webkitgtk:browserOptions": { binary, args: ["--automation"] },
          pageLoadStrategy: early ? "none" : "normal",
        })
        .build();
      // A refused navigation would otherwise wait for the default 300 s.
      await app.driver.manage().setTimeouts({ pageLoad: 10_000, script: patience });
      // Watched from the first render on, so that the start-up's texts are
      // seen (unless the page rendered before the session began). While the
      // page is still loading, a script may fail outright.
      await app.waitFor(
        "the page",
        () => app.watchStatus().catch((failure) => `${failure.name} ${failure.message}`),
        (watching) => watching === true,
      );
      // Handed over rendered, as a user first sees it.
      await app.waitFor("the page's first render", () => app.statusLog(), (log) => log.length > 0);
    } catch (failure) {
      await app.close().catch(() => {});
      throw new Error(`${failure.message}\n${app.lastLines()}`, { cause: failure });
    }
    return app;
  }

  constructor(home, started, ownsHome) {
    this.home = home;
    this.ownsHome = ownsHome;
    this.started = started;
    this.env = environmentFor(home, null);
    this.driver = null;
    this.display = null;
    this.launchedAt = null;
    this.logFile = nextLogFile();
    this.closed = false;
  }

  // The last lines of this session's log, with the file's name.
  lastLines(count = 60) {
    let text = "";
    try {
      text = fs.readFileSync(this.logFile, "utf8").trimEnd();
    } catch {
      // never written: the driver did not start
    }
    const lines = text === "" ? [] : text.split("\n");
    const shown = lines.slice(-count);
    const heading =
      shown.length < lines.length
        ? `the last ${shown.length} lines of ${this.logFile}:`
        : `${this.logFile}${shown.length ? ":" : " is empty"}`;
    return [heading, ...shown].join("\n");
  }

  // The program's data folder in this home.
  get dataFolder() {
    return path.join(this.home, "data", "Vantrel");
  }

  // Ends the session (which closes the window and so the program), then the
  // driver and Xvfb; puts back what the quarantine still holds and removes a
  // home of its own. Rejects when a process stays or an item cannot be put
  // back.
  async close() {
    this.closed = true;
    const problems = [];
    try {
      if (this.driver) await this.driver.quit();
    } catch (failure) {
      problems.push(`ending the session: ${failure.message}`);
    }
    for (const child of this.started.reverse()) await stop(child);
    const strays = await settleStrays();
    if (strays.length) problems.push(`processes left behind:\n${strays.join("\n")}`);
    try {
      if (fs.existsSync(path.join(this.dataFolder, "vantrel.db"))) {
        await restoreOpenItems(environmentFor(this.home, null));
      }
      // Only an empty quarantine goes with the home: what is still in it is
      // someone's file.
      const quarantine = path.join(this.dataFolder, "quarantine");
      const kept = fs.existsSync(quarantine)
        ? listing(quarantine).filter((row) => !row.endsWith("/"))
        : [];
      if (kept.length) throw new Error(`still in the quarantine: ${kept.join(", ")}`);
      if (this.ownsHome) {
        fs.rmSync(this.home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      }
    } catch (failure) {
      problems.push(`putting back the quarantine of ${this.home} (kept): ${failure.message}`);
    }
    if (problems.length) throw new Error([...problems, this.lastLines()].join("\n"));
  }

  // The textContent of each element that the selector matches, in document
  // order (the driver's visible text would apply the style sheet's capitals).
  texts(selector) {
    return this.driver.executeScript(
      "return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent);",
      selector,
    );
  }

  // One array per element that `selector` matches: for each part, the
  // textContent of the row's first element matching that selector ("" is the
  // row itself), or [selector, property] for another property; null where
  // nothing matches.
  rows(selector, parts) {
    return this.evaluate(
      `const [selector, parts] = arguments;
       return Array.from(document.querySelectorAll(selector), (row) => parts.map((part) => {
         const [inner, property] = Array.isArray(part) ? part : [part, "textContent"];
         const element = inner === "" ? row : row.querySelector(inner);
         return element === null ? null : element[property];
       }));`,
      selector,
      parts,
    );
  }

  async text(selector) {
    const [first = null] = await this.texts(selector);
    return first;
  }

  // Any value the page can give: a function body's result, e.g.
  // "return document.documentElement.dir".
  evaluate(script, ...args) {
    return this.driver.executeScript(script, ...args);
  }

  status() {
    return this.text(".sidebar .brand-block p");
  }

  // Reads `read` until `accept` holds; the failure names what was last read.
  async waitFor(what, read, accept, timeout = patience) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      last = await read();
      if (accept(last)) return last;
      if (Date.now() > deadline) {
        throw new Error(`waited ${timeout} ms for ${what}; last read: ${JSON.stringify(last)}`);
      }
      await sleep(25);
    }
  }

  waitForStatus(expected) {
    const accept = typeof expected === "function" ? expected : (text) => text === expected;
    return this.waitFor(`the status line ${expected}`, () => this.status(), accept);
  }

  // The one element that the selector and its text pick.
  async element(selector, text) {
    const candidates = await this.driver.findElements(By.css(selector));
    const matching = [];
    for (const candidate of candidates) {
      if (text === undefined || (await candidate.getAttribute("textContent")) === text) {
        matching.push(candidate);
      }
    }
    if (matching.length !== 1) {
      throw new Error(`${matching.length} elements match ${selector} ${text ?? ""}`);
    }
    return matching[0];
  }

  // The control within the one row whose title (its first strong element)
  // reads `title`.
  async rowControl(rowSelector, title, control) {
    // The list may still be reloading after the status line changed: wait for
    // the one row, reading the titles in the page so that a render in between
    // cannot leave a stale element in hand.
    const index = await this.waitFor(
      `one row ${rowSelector} titled ${title}`,
      () =>
        this.evaluate(
          `const titles = Array.from(document.querySelectorAll(arguments[0]),
             (row) => row.querySelector("strong")?.textContent);
           return titles.indexOf(arguments[1]) === titles.lastIndexOf(arguments[1])
             ? titles.indexOf(arguments[1]) : -2;`,
          rowSelector,
          title,
        ),
      (found) => found >= 0,
    );
    const rows = await this.driver.findElements(By.css(rowSelector));
    return rows[index].findElement(By.css(control));
  }

  // Clicks a control, given as a selector (with its text, when several match)
  // or as an element.
  async click(target, text) {
    const element = typeof target === "string" ? await this.element(target, text) : target;
    await element.click();
  }

  // Shows the screen at `index` in sidebar order, whatever the language.
  async showScreenAt(index) {
    const buttons = await this.driver.findElements(By.css(".sidebar__nav button"));
    await buttons[index].click();
    await this.waitFor(
      `screen ${SCREEN_IDS[index]}`,
      () =>
        this.evaluate(
          `return Array.from(document.querySelectorAll(".sidebar__nav button"))
             .findIndex((b) => b.classList.contains("is-active"));`,
        ),
      (active) => active === index,
    );
  }

  // Chooses a language in the settings form: the interface follows at once.
  async chooseLanguage(code) {
    await this.showScreenAt(SCREEN_IDS.indexOf("settings"));
    await this.click(`.field__select option[value="${code}"]`);
    await this.waitFor(
      `the language ${code}`,
      () => this.evaluate("return document.documentElement.lang;"),
      (lang) => lang === code,
    );
  }

  async showScreen(label) {
    await this.click(".sidebar__nav .sidebar__link", label);
    await this.waitFor(
      `the screen ${label}`,
      () => this.text(".sidebar__link.is-active"),
      (active) => active === label,
    );
  }

  // From now on, notes every text the status line shows and when it
  // appeared (milliseconds since the epoch, by the page's clock), so that a
  // text shown only briefly is seen too. In the app's page before the line
  // exists, the notes begin with its first render (empty until then); false
  // in any other document, which a page still on its way may be.
  watchStatus() {
    return this.evaluate(
      `if (!location.href.startsWith(arguments[0])) return false;
      const now = () => performance.timeOrigin + performance.now();
      const seen = (window.__statusSeen = []);
      const note = (line) => {
        const text = line.textContent;
        if (seen.at(-1)?.text !== text) seen.push({ text, at: now() });
      };
      const watchLine = (line) => {
        note(line);
        window.__statusWatch = new MutationObserver(() => note(line));
        window.__statusWatch.observe(line, { characterData: true, childList: true, subtree: true });
      };
      const find = () => document.querySelector(".sidebar .brand-block p");
      window.__statusWatch?.disconnect();
      if (find() !== null) {
        watchLine(find());
      } else {
        window.__statusWatch = new MutationObserver(() => {
          if (find() === null) return;
          window.__statusWatch.disconnect();
          watchLine(find());
        });
        window.__statusWatch.observe(document, { childList: true, subtree: true });
      }
      return true;`,
      `${appOrigin}/`,
    );
  }

  // What watchStatus noted, the text shown when it began included.
  statusLog() {
    return this.evaluate("return window.__statusSeen;");
  }

  async statusSeen() {
    return (await this.statusLog()).map((entry) => entry.text);
  }

  // Calls a command through the page's own bridge; rejects with its message.
  async bridge(command, args) {
    const outcome = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__VANTREL_INVOKE__(arguments[0], arguments[1]).then(
         (value) => done({ value }), (reason) => done({ reason: String(reason) }));`,
      command,
      args,
    );
    if ("reason" in outcome) throw new Error(outcome.reason);
    return outcome.value;
  }

  // The X windows of the program that show on the screen: its window, and a
  // select's pop-up while one is open.
  async windowsShown() {
    const env = { ...process.env, DISPLAY: this.display };
    const search = ["search", "--onlyvisible", "--class", "vantrel"];
    // xdotool ends with 1 when it finds none.
    const { stdout } = await runFile("xdotool", search, { env, timeout: patience }).catch(
      (failure) => (failure.code === 1 ? { stdout: "" } : Promise.reject(failure)),
    );
    return stdout.trim().split("\n").filter(Boolean);
  }

  // Makes the window the active one, as a user's click on it does, so that
  // keys pressed on the X server (press) reach it. Asks the window manager,
  // which the session must have started on its display.
  async activate() {
    const env = { ...process.env, DISPLAY: this.display };
    const { stdout } = await runFile(
      "xdotool",
      ["search", "--sync", "--onlyvisible", "--class", "vantrel"],
      { env, timeout: patience },
    );
    const [window] = stdout.trim().split("\n");
    await this.waitFor(
      "the window manager to make the window active",
      () =>
        runFile("xdotool", ["windowactivate", "--sync", window], { env, timeout: patience }).then(
          () => true,
          (failure) => failure.stderr || failure.message,
        ),
      (done) => done === true,
    );
  }

  // Presses keys on the X server one after the other, as a keyboard does
  // (xdotool's names: "Tab", "shift+Tab", "Return", "End"). WebDriver's own
  // keys move the focus in WebKit but scroll nothing.
  async press(...keys) {
    const env = { ...process.env, DISPLAY: this.display };
    await runFile("xdotool", ["key", ...keys], { env, timeout: patience });
  }

  // Two animation frames: a shot taken sooner can show the frame before.
  // Now and then, just after a start, WebKit under Xvfb runs no animation
  // frame for many seconds (the script then outlives its time-out, which
  // WebKitWebDriver reports as "Could not parse script result"): a second
  // ends the wait instead, and whoever needs settled pixels compares shots
  // (see pixels).
  nextFrames() {
    return this.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const fallback = setTimeout(() => done(false), 1000);
      requestAnimationFrame(() => requestAnimationFrame(() => {
        clearTimeout(fallback);
        done(true);
      }));`);
  }

  // The view's pixels as PNG data. Painting without compositing, as the
  // program does where GL is only a software rasteriser, WebKit takes the
  // shot from the next paint, and an idle page paints no more: a mark of one
  // pixel in the corner, black and all but transparent, changes every frame
  // until the shot is back.
  async shot() {
    await this.evaluate(`
      const mark = document.createElement("div");
      for (const [name, value] of [["position", "fixed"], ["left", "0"], ["top", "0"],
          ["width", "1px"], ["height", "1px"], ["background", "#000"], ["pointer-events", "none"],
          ["z-index", "2147483647"]]) {
        mark.style.setProperty(name, value);
      }
      document.documentElement.append(mark);
      let frame = 0;
      const tick = () => {
        mark.style.setProperty("opacity", frame++ % 2 ? "0.01" : "0.02");
        window.__shotTick = requestAnimationFrame(tick);
      };
      window.__shotMark = mark;
      tick();`);
    try {
      return Buffer.from(await this.driver.takeScreenshot(), "base64");
    } finally {
      await this.evaluate("cancelAnimationFrame(window.__shotTick); window.__shotMark.remove();");
    }
  }

  // The window's pixels once they hold still: two shots in a row with no
  // ink between them (see ink.mjs), so that no frame still on its way is
  // taken for the page. Software rendering leaves faint noise in a blurred
  // backdrop from one frame to the next.
  async pixels() {
    let last = null;
    for (let shot = 0; shot < 10; shot += 1) {
      await this.nextFrames();
      const taken = decodePng(await this.shot());
      const moving = last === null ? null : inkBetween(taken, last).ink.indexOf(1);
      if (moving === -1) return taken;
      last = taken;
    }
    throw new Error("the window's pixels kept changing over ten shots");
  }

  async screenshot(name) {
    await this.nextFrames();
    fs.mkdirSync(screenshotDir, { recursive: true });
    const file = path.join(screenshotDir, `${name}.png`);
    fs.writeFileSync(file, await this.shot());
    return file;
  }
}
