// A screen reader that a real-window test can listen to: Orca, headless, on
// the test's X server, with a session bus and an accessibility bus of its
// own, speaking into speech-dispatcher's silent module. Every utterance is
// kept as Orca logs it ("SPEECH OUTPUT: '...'"), as it happens.
//
// Everything it starts lives in a process namespace of its own: Orca refuses
// to start beside another Orca of the same user (a user's own, or another
// suite's) and would kill it when told to replace it, and speech-dispatcher
// leaves the process tree as a daemon. The namespace's first process is a
// shell that runs the session bus (dbus-run-session) and says how it ended;
// when it ends, the kernel ends every process left in the namespace.
//
// Orca writes its debug file in blocks, so that the last utterances would
// reach a file only when it exits; its file is a terminal here (script's),
// which Python writes line by line.

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { AppWindow, sleep, startOnDisplay } from "./harness.mjs";

// Runs on the session bus that dbus-run-session made: the accessibility bus
// first, answering, then Orca, whose end ends the bus and with it the
// namespace.
const SESSION = `
/usr/libexec/at-spi-bus-launcher --launch-immediately &
owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \\
    --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null
}
until owner | grep -q true; do sleep 0.05; done
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \\
  --method org.a11y.Bus.GetAddress >/dev/null || exit 1
echo "session bus: $DBUS_SESSION_BUS_ADDRESS"
orca --debug-file=/dev/stdout
echo "orca ended: $?"
`;

// How long Orca may take to start and to end, and to say what a test waits
// for, on a machine that runs other suites beside this one.
const patience = 30_000;

function childrenOf(pid) {
  try {
    return fs
      .readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8")
      .split(" ")
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

function descendants(pid) {
  const found = [];
  for (let pending = childrenOf(pid); pending.length;) {
    const next = pending.shift();
    found.push(next);
    pending.push(...childrenOf(next));
  }
  return found;
}

function commandName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

// The environment of the screen reader's processes: a home, folders and a
// runtime folder of their own, the display, an English locale (Orca's own
// words then are English), and nothing that keeps GTK's accessibility off.
function readerEnvironment(home, runtime, display) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_RUNTIME_DIR: runtime,
    DISPLAY: display,
    LANG: "C.UTF-8",
  };
  for (const name of [
    "NO_AT_BRIDGE",
    "GTK_MODULES",
    "DBUS_SESSION_BUS_ADDRESS",
    "AT_SPI_BUS_ADDRESS",
    "LANGUAGE",
    "LC_ALL",
    "LC_MESSAGES",
    "WAYLAND_DISPLAY",
    "SPEECHD_ADDRESS",
  ]) {
    delete env[name];
  }
  return env;
}

// Starts Orca on the display of a window's session (AppWindow.open's
// `beforeStart`), with a home of its own in the session's. Resolves once Orca
// has said "Screen reader on.", with the reader, which the session ends with
// itself. The program then starts with `reader.environment` added to its own
// (beforeStart gives it back), which puts it on the reader's buses.
export async function startScreenReader(app) {
  const home = path.join(app.home, "screen-reader");
  const display = app.display;
  for (const folder of ["config/speech-dispatcher", "data", "cache", "state"]) {
    fs.mkdirSync(path.join(home, folder), { recursive: true });
  }
  // speech-dispatcher's silent module: Orca speaks, nothing sounds. The module
  // still opens a sound device, and without one speech-dispatcher refuses to
  // start: ALSA's null device takes the sound.
  fs.writeFileSync(
    path.join(home, "config", "speech-dispatcher", "speechd.conf"),
    [
      'AddModule "dummy" "sd_dummy" ""',
      "DefaultModule dummy",
      'AudioOutputMethod "alsa"',
      'AudioALSADevice "null"',
      "",
    ].join("\n"),
  );
  const session = path.join(home, "session.sh");
  fs.writeFileSync(session, SESSION);
  // Short: the runtime folder holds sockets, whose paths have a small limit.
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), "vantrel-reader-"));
  fs.chmodSync(runtime, 0o700);
  const child = spawn(
    "script",
    [
      "--quiet",
      "--return",
      "--flush",
      "--command",
      `unshare --pid --fork --mount-proc --kill-child sh -c 'dbus-run-session -- sh "$0"; echo "session ended: $?"' '${session}'`,
      "/dev/null",
    ],
    { env: readerEnvironment(home, runtime, display), stdio: ["pipe", "pipe", "pipe"] },
  );
  // All that Orca writes, beside the session's own log.
  const logFile = app.logFile.replace(/\.log$/, "-orca.log");
  const reader = new ScreenReader(child, runtime, logFile);
  app.started.push(reader);
  try {
    await reader.waitFor("Orca to start", (lines) => lines.includes("Screen reader on."));
  } catch (failure) {
    await reader.stop().catch(() => {});
    throw failure;
  }
  if (reader.busAddress === null)
    throw new Error(`Orca's session bus is unknown:\n${reader.tail()}`);
  return reader;
}

// The program in its window, under a window manager, with a screen reader that
// listened before it started; `language` is the system's (see environmentFor).
// Resolves with both; the window's session ends the reader with itself.
export async function openWithScreenReader(language) {
  let reader;
  const app = await AppWindow.open({
    language,
    beforeStart: async (opened) => {
      reader = await startScreenReader(opened);
      await startOnDisplay(opened, "openbox", [], "ignore");
      return reader.environment;
    },
  });
  return { app, reader };
}

export class ScreenReader {
  constructor(child, runtime, logFile) {
    this.child = child;
    this.runtime = runtime;
    this.logFile = logFile;
    const log = fs.createWriteStream(logFile);
    this.busAddress = null;
    // What Orca said, in order.
    this.utterances = [];
    this.output = "";
    this.ended = new Promise((resolve) => child.once("exit", resolve));
    let pending = "";
    child.stdout.setEncoding("utf8").on("data", (chunk) => {
      log.write(chunk);
      this.output = (this.output + chunk).slice(-100_000);
      pending += chunk;
      const lines = pending.split(/\r?\n/);
      pending = lines.pop();
      for (const line of lines) this.take(line);
    });
    child.stderr.setEncoding("utf8").on("data", (chunk) => log.write(chunk));
    child.once("exit", () => log.end());
  }

  take(line) {
    const bus = line.match(/^session bus: (.+)$/);
    if (bus) this.busAddress = bus[1].trim();
    // "12:00:00.000000 - SPEECH OUTPUT: 'text'" and, after the text, the
    // voice; the text may hold quotes of its own.
    const spoken = line.match(/SPEECH OUTPUT: '(.*?)'\s*(?:voice=\S+\s*)?(?:\{.*\})?\s*$/);
    if (spoken) this.utterances.push(spoken[1].trim());
  }

  // The variables that put a program on this reader's buses.
  get environment() {
    return {
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      NO_AT_BRIDGE: undefined,
      GTK_MODULES: undefined,
      AT_SPI_BUS_ADDRESS: undefined,
    };
  }

  // A place in what was said: `since(mark)` gives what was said after it.
  mark() {
    return this.utterances.length;
  }

  since(mark) {
    return this.utterances.slice(mark);
  }

  // Waits until what was said after `mark` satisfies `accept`; the failure
  // names what was said.
  async waitFor(what, accept, mark = 0, timeout = patience) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const said = this.since(mark);
      if (accept(said)) return said;
      if (this.child.exitCode !== null || this.child.signalCode !== null) {
        const how = this.child.signalCode ?? `exit code ${this.child.exitCode}`;
        throw new Error(`Orca ended (${how}) while waiting for ${what}:\n${this.tail()}`);
      }
      if (Date.now() > deadline) {
        throw new Error(
          `waited ${timeout} ms for ${what}; Orca said: ${JSON.stringify(said)}\n${this.tail()}`,
        );
      }
      await sleep(25);
    }
  }

  // Waits until Orca has said something that holds `text`.
  waitToSay(text, mark = 0, timeout = patience) {
    return this.waitFor(
      `Orca to say ${JSON.stringify(text)}`,
      (said) => said.some((line) => line.includes(text)),
      mark,
      timeout,
    );
  }

  // The last lines Orca wrote, with the file that holds them all.
  tail(count = 20) {
    const lines = this.output.split(/\r?\n/).slice(-count);
    return [`the last lines of ${this.logFile}:`, ...lines].join("\n");
  }

  // Ends Orca, which ends its buses and every process it left; if it does not
  // end in time, its whole namespace is ended. Removes the runtime folder.
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      for (const pid of descendants(this.child.pid)) {
        if (commandName(pid) === "orca") process.kill(pid, "SIGTERM");
      }
      const ended = await Promise.race([this.ended.then(() => true), sleep(5_000)]);
      if (!ended) {
        // The namespace's first process dies with unshare, and with it all.
        for (const pid of childrenOf(this.child.pid)) process.kill(pid, "SIGKILL");
        this.child.kill("SIGKILL");
        await this.ended;
      }
    }
    fs.rmSync(this.runtime, { recursive: true, force: true });
  }
}
