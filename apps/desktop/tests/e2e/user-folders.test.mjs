// Run by root with folders of the user's environment that another user may
// lead elsewhere, as sudo may leave them, GTK, GLib's launchers and WebKit
// would read and write wherever that user points them, with root's rights.
// The program stops before its window opens, with one line that names the
// folder, whose it is and the way out, and writes nothing there.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import {
  environmentFor,
  makeHome,
  program,
  requireSetUp,
  strayProcesses,
  withDisplay,
} from "./harness.mjs";

const identifier = "com.quorvel.vantrel";

// The program's exit code and what it wrote, or a kill after 20 s: a window
// that opened stays until it is closed.
function runProgram(env) {
  return new Promise((resolve) => {
    const limits = { env, timeout: 20_000, killSignal: "SIGKILL" };
    execFile(program, [], limits, (failure, stdout, stderr) =>
      resolve({
        code: failure?.code ?? 0,
        killed: failure?.killed ?? false,
        output: stdout + stderr,
      }),
    );
  });
}

test(
  "a user folder that another user may lead elsewhere stops the window before it opens",
  async (t) => {
    requireSetUp();
    const home = makeHome();
    try {
      const rootOnly = path.join(home, "rootonly");
      fs.mkdirSync(rootOnly, { mode: 0o700 });
      const pub = path.join(home, "pub");
      fs.mkdirSync(pub);
      fs.chmodSync(pub, 0o1777);
      const theirs = path.join(pub, "theirs");
      fs.symlinkSync(rootOnly, theirs);
      try {
        fs.lchownSync(theirs, 4242, 4242);
      } catch {
        t.skip("handing a link to another user takes root");
        return;
      }
      const tail =
        " belongs to user 4242, not to user 0 (root), who runs the program, and another " +
        "user's folders are not used: run the program as user 4242, or set ";
      const cases = [
        {
          variable: "XDG_CACHE_HOME",
          said:
            `The web view's cache folder ${theirs}/${identifier} leads through ${theirs}, ` +
            `which${tail}XDG_CACHE_HOME to a folder of your own`,
        },
        {
          variable: "XDG_CONFIG_HOME",
          said: `The configuration folder ${theirs}${tail}XDG_CONFIG_HOME to a folder of your own`,
        },
      ];
      await withDisplay(async (display) => {
        for (const { variable, said } of cases) {
          const env = { ...environmentFor(home, display), [variable]: theirs };
          const outcome = await runProgram(env);
          assert.equal(outcome.killed, false, `${variable}: the window opened`);
          assert.equal(outcome.code, 101, outcome.output);
          assert.equal(outcome.output, `failed to run Vantrel: ${said}\n`);
          assert.deepEqual(fs.readdirSync(rootOnly), [], variable);
        }
      });
      assert.deepEqual(strayProcesses(), []);
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  },
);
