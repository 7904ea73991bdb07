// The program's real window and its message channel: the embedded page in a
// window of the fixed size, the bridge's answers and refusals, and no answer
// for anything that is not the app's own page.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { AppWindow, By } from "./harness.mjs";

let app;
let driver;

before(async () => {
  app = await AppWindow.open();
  driver = app.driver;
});

after(async () => {
  await app?.close();
});

// Calls the bridge from the page and reports how the promise settled.
const callBridge = `
  const done = arguments[arguments.length - 1];
  const [command, args] = arguments;
  window.__VANTREL_INVOKE__(command, args).then(
    (value) => done({ settled: "resolved", value }),
    (reason) => done({ settled: "rejected", type: typeof reason, reason }));`;

test("the window shows the embedded page and its commands answer through the bridge", async () => {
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

  for (const name of ["__VANTREL_INVOKE__", "__VANTREL_ANNOUNCE__"]) {
    const descriptor = await driver.executeScript(
      `const d = Object.getOwnPropertyDescriptor(window, arguments[0]);
       return [typeof d.value, d.writable, d.enumerable, d.configurable];`,
      name,
    );
    assert.deepEqual(descriptor, ["function", false, false, false], name);
  }
  // What the window refuses to say, it says why.
  const announced = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const outcome = (text) => window.__VANTREL_ANNOUNCE__(text).then(
      (value) => ({ settled: "resolved", value: value ?? null }),
      (reason) => ({ settled: "rejected", reason }));
    Promise.all([outcome("Settings saved."), outcome(5), outcome("a".repeat(4001))]).then(done);`);
  assert.deepEqual(announced, [
    { settled: "resolved", value: null },
    { settled: "rejected", reason: "an announcement must be a text" },
    { settled: "rejected", reason: "an announcement holds at most 4000 characters" },
  ]);
});

test("a call whose arguments the bridge cannot read is refused with the reason", async () => {
  // Built in the page: a lone surrogate, which the page's JSON writer escapes
  // and the native side's reader refuses.
  const settled = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const id = String.fromCharCode(0xd800);
    const withoutToken = window.webkit.messageHandlers.vantrel.postMessage(
      JSON.stringify({ command: "restore_recovery_item", args: { id }, token: "guess" }));
    Promise.all([
      window.__VANTREL_INVOKE__("restore_recovery_item", { id }).then(
        (value) => ({ settled: "resolved", value }),
        (reason) => ({ settled: "rejected", type: typeof reason, reason })),
      withoutToken,
    ]).then(([call, stranger]) => done({ call, stranger: stranger === undefined }));`);
  assert.equal(settled.call.settled, "rejected");
  assert.equal(settled.call.type, "string");
  assert.match(
    settled.call.reason,
    /^the call of command `restore_recovery_item` cannot be read: parse error at line 1, column \d+: .*surrogate U\+D800\.\.U\+DBFF must be followed by U\+DC00\.\.U\+DFFF/,
  );
  assert.equal(settled.stranger, true);
});

test("pages of another origin get nothing from the bridge", async () => {
  // A data: frame is refused outright, so it never runs; a sandboxed frame of
  // the app's own address has an opaque origin, no bridge and no token. The
  // window decides on navigations in the order they come, so once the later
  // frame has loaded, the data: frame's navigation has been refused.
  await driver.executeScript(`
    window.__framesLoaded = [];
    for (const [id, attributes] of [
      ["data", { src: "data:text/html,<p id=foreign>foreign</p>" }],
      ["opaque", { src: "/index.html", sandbox: "allow-scripts" }],
    ]) {
      const frame = document.createElement("iframe");
      frame.id = id;
      frame.addEventListener("load", () => window.__framesLoaded.push(id));
      for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
      document.body.append(frame);
    }`);
  await app.waitFor(
    "the opaque frame's load",
    () => app.evaluate("return window.__framesLoaded;"),
    (loaded) => loaded.includes("opaque"),
  );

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

test("a navigation outside the app is refused and the page keeps its bridge", async () => {
  // The driver waits for a load that never comes.
  await driver.manage().setTimeouts({ pageLoad: 2_000 });
  for (const address of ["data:text/html,<p id=foreign>foreign</p>", "file:///etc/hostname"]) {
    await assert.rejects(driver.get(address), { name: "TimeoutError" });
    assert.equal(await driver.getCurrentUrl(), "vantrel://localhost/index.html");
  }
  // The page's own attempts: a new window, then leaving for a data: page.
  const noWindow = await driver.executeScript(`
    const opened = window.open("vantrel://localhost/index.html");
    location.href = "data:text/html,<p id=foreign>foreign</p>";
    return opened === null;`);
  assert.equal(noWindow, true);
  await driver.sleep(500);
  assert.equal(await driver.getCurrentUrl(), "vantrel://localhost/index.html");
  assert.equal((await driver.getAllWindowHandles()).length, 1);
  assert.deepEqual(await driver.findElements(By.id("foreign")), []);
  assert.equal((await app.bridge("usage_stats")).totalScans, 0);
});
