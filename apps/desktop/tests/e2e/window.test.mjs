// The program's real window under Xvfb, driven through WebKitWebDriver.
// Needs an automation build (VANTREL_AUTOMATION) named by VANTREL_PROGRAM.
// Starts its own Xvfb and driver, in a throw-away home, and ends all of them.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { Builder, By, until } from "selenium-webdriver";

const program = process.env.VANTREL_PROGRAM;
const started = [];
let home;
let driver;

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
function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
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

async function startDriver(port, env) {
  const webdriver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", env });
  started.push(webdriver);
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    try {
      const reply = await fetch(`http://127.0.0.1:${port}/status`);
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

function stillRunning(pattern) {
  try {
    return execFileSync("pgrep", ["-f", pattern], { encoding: "utf8" }).trim();
  } catch {
    return ""; // pgrep exits 1 when nothing matches
  }
}

before(async () => {
  assert.ok(program, "VANTREL_PROGRAM names the automation build of vantrel");
  home = fs.mkdtempSync(path.join(os.tmpdir(), "vantrel-e2e-"));
  const display = await startXvfb();
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
  };
  delete env.WAYLAND_DISPLAY;
  delete env.VANTREL_LLM_BASE_URL;
  delete env.VANTREL_LLM_API_KEY;
  const port = await freePort();
  await startDriver(port, env);
  driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "Vantrel",
      "webkitgtk:browserOptions": { binary: program, args: ["--automation"] },
    })
    .build();
  // A refused navigation would otherwise wait for the default 300 s.
  await driver.manage().setTimeouts({ pageLoad: 10_000, script: 10_000 });
});

after(async () => {
  try {
    if (driver) await driver.quit();
  } finally {
    for (const child of started.reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await ended;
      }
    }
    // The program ends when the session closes its window.
    const deadline = Date.now() + 10_000;
    while (stillRunning(program) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.equal(stillRunning(program), "", "no vantrel process is left behind");
    for (const child of started) assert.equal(stillRunning(`^${child.spawnfile}`).split("\n").includes(String(child.pid)), false);
    // WebKit's own processes may still be writing their caches for a moment after the
    // program ended.
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});

// Calls the bridge from the page and reports how the promise settled.
const callBridge = `
  const done = arguments[arguments.length - 1];
  const [command, args] = arguments;
  window.__VANTREL_INVOKE__(command, args).then(
    (value) => done({ settled: "resolved", value }),
    (reason) => done({ settled: "rejected", type: typeof reason, reason }));`;

test("the window shows the embedded page and its commands answer through the bridge", async () => {
  await driver.wait(until.elementLocated(By.css("#root")), 10_000);
  assert.equal(await driver.getCurrentUrl(), "vantrel://localhost/index.html");
  const rect = await driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1180, 756]);

  const stats = await driver.executeAsyncScript(callBridge, "usage_stats");
  assert.equal(stats.settled, "resolved");
  // This start is the only one the throw-away home has seen.
  assert.deepEqual(stats.value.last14Days.map((day) => day.appOpen), [1]);

  const rejections = [
    ["run_scan", {}, "invalid args `mode` for command `run_scan`: command run_scan missing required key mode"],
    ["Run_scan", undefined, "Command Run_scan not found"],
    ["core.window.set_title", { title: "x" }, "command core.window.set_title is not allowed on window main by the grant"],
  ];
  for (const [command, args, reason] of rejections) {
    assert.deepEqual(await driver.executeAsyncScript(callBridge, command, args), {
      settled: "rejected",
      type: "string",
      reason,
    });
  }
  assert.deepEqual(await driver.executeAsyncScript(callBridge, "core.window.title"), {
    settled: "resolved",
    value: "Vantrel",
  });

  const descriptor = await driver.executeScript(`
    const d = Object.getOwnPropertyDescriptor(window, "__VANTREL_INVOKE__");
    return [typeof d.value, d.writable, d.enumerable, d.configurable];`);
  assert.deepEqual(descriptor, ["function", false, false, false]);
});

test("pages of another origin get nothing from the bridge", async () => {
  // A data: frame is refused outright, so it never runs; a sandboxed frame of
  // the app's own address has an opaque origin, no bridge and no token.
  await driver.executeScript(`
    for (const [id, attributes] of [
      ["data", { src: "data:text/html,<p id=foreign>foreign</p>" }],
      ["opaque", { src: "/index.html", sandbox: "allow-scripts" }],
    ]) {
      const frame = document.createElement("iframe");
      frame.id = id;
      for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
      document.body.append(frame);
    }`);
  await driver.sleep(500);

  await driver.switchTo().frame(driver.findElement(By.id("data")));
  assert.deepEqual(await driver.findElements(By.id("foreign")), []);
  await driver.switchTo().defaultContent();

  await driver.switchTo().frame(driver.findElement(By.id("opaque")));
  const probe = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const post = (token) => window.webkit.messageHandlers.vantrel.postMessage(
      JSON.stringify({ command: "usage_stats", args: {}, options: null, token }));
    Promise.all([post("guess"), post(undefined)]).then(
      (replies) => done({ origin: window.origin, bridge: typeof window.__VANTREL_INVOKE__, replies }),
      (reason) => done({ failed: String(reason) }));`);
  assert.deepEqual(probe, { origin: "null", bridge: "undefined", replies: [null, null] });
  await driver.switchTo().defaultContent();

  // The top frame without the token fares no better.
  const direct = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.vantrel.postMessage(
      JSON.stringify({ command: "usage_stats", args: {}, token: "guess" })).then((r) => done(r === undefined));`);
  assert.equal(direct, true);
});
