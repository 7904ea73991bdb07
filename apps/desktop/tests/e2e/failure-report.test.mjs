// When the program ends in the middle of a session, the driver only knows
// "page crash or hang"; the failing test must show what the program wrote.
// The automation build aborts on request, after one line of its own.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { requireSetUp, strayProcesses } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

test("a program that aborts fails the test with its own last lines", async () => {
  requireSetUp();
  const reason = `asked by the failure report's test ${process.pid}`;
  // A run of its own, not a child of this one's runner.
  const env = { ...process.env, VANTREL_ABORT_REASON: reason };
  delete env.NODE_TEST_CONTEXT;
  const outcome = await new Promise((resolve) => {
    execFile(
      process.execPath,
      ["--test", "--test-reporter=spec", path.join(here, "fixtures", "aborting-session.mjs")],
      { env },
      (failure, stdout, stderr) => resolve({ code: failure?.code ?? 0, output: stdout + stderr }),
    );
  });
  assert.equal(outcome.code, 1, outcome.output);
  const failed = outcome.output.indexOf("✖ a command that ends the program");
  const said = outcome.output.indexOf(`vantrel: aborting as the automation asked: ${reason}`);
  assert.ok(failed >= 0 && said > failed, outcome.output);
  assert.deepEqual(strayProcesses(), []);
});
