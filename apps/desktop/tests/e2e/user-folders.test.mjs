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
  AppWindow,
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

// Settings that name where GLib finds the program that opens a link and
// where EGL finds its drivers, left in the environment as `su` leaves them:
// another user's entries among them are left out, each named in one line,
// and what the system and the program's own user put there still serves.
// Another user's launcher and library are planted first in each list, where
// they would win.
test(
  "another user's launchers and drivers in the environment are left out, the user's own kept",
  async (t) => {
    requireSetUp();
    const markLibrary = process.env.VANTREL_MARK_LIBRARY;
    assert.ok(markLibrary, "the suite needs VANTREL_MARK_LIBRARY (the planted library)");
    const root = makeHome();
    try {
      // The same fixture twice: a handler of https links that leaves a file
      // when launched, and an EGL vendor whose library leaves one when loaded.
      const plant = (folder) => {
        const applications = path.join(folder, "share", "applications");
        fs.mkdirSync(applications, { recursive: true });
        fs.writeFileSync(
          path.join(applications, "opener.desktop"),
          "[Desktop Entry]\nType=Application\nName=Opener\n" +
            `Exec=touch ${path.join(folder, "launched")}\n` +
            "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n",
        );
        fs.writeFileSync(
          path.join(applications, "mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/https=opener.desktop\n",
        );
        fs.mkdirSync(path.join(folder, "egl"));
        const library = path.join(folder, "egl", "libmark.so");
        fs.copyFileSync(markLibrary, library);
        const vendor = path.join(folder, "egl", "vendor.json");
        fs.writeFileSync(
          vendor,
          JSON.stringify({ file_format_version: "1.0.0", ICD: { library_path: library } }),
        );
        return {
          share: path.join(folder, "share"),
          vendor,
          launched: path.join(folder, "launched"),
          loaded: `${library}.ran`,
        };
      };
      const theirFolder = path.join(root, "theirs");
      const ownFolder = path.join(root, "own");
      fs.mkdirSync(theirFolder);
      fs.mkdirSync(ownFolder);
      const theirs = plant(theirFolder);
      const own = plant(ownFolder);
      try {
        for (const entry of fs.readdirSync(theirFolder, { recursive: true })) {
          fs.lchownSync(path.join(theirFolder, entry), 4242, 4242);
        }
        fs.lchownSync(theirFolder, 4242, 4242);
      } catch {
        t.skip("handing files to another user takes root");
        return;
      }
      // The system's own places come last: GLib's schemas, Mesa's vendor.
      const environment = {
        XDG_DATA_DIRS: `${theirs.share}:${own.share}:/usr/share`,
        __EGL_VENDOR_LIBRARY_FILENAMES: [
          theirs.vendor,
          own.vendor,
          "/usr/share/glvnd/egl_vendor.d/50_mesa.json",
        ].join(":"),
      };
      const app = await AppWindow.open({ beforeStart: async () => environment });
      try {
        // A link the page opens in a new window goes to the system's opener.
        await app.evaluate(
          `const link = document.createElement("a");
           link.id = "planted-link";
           link.href = "https://example.invalid/";
           link.target = "_blank";
           link.textContent = "release";
           document.body.prepend(link);`,
        );
        await app.click("#planted-link");
        await app.waitFor(
          "a launcher",
          () => [theirs.launched, own.launched].filter((file) => fs.existsSync(file)),
          (launched) => launched.length > 0,
        );
        // Each vendor's library is loaded in list order, at EGL's first use.
        await app.waitFor(
          "the own EGL vendor",
          () => fs.existsSync(own.loaded),
          (loaded) => loaded,
        );
        assert.equal(fs.existsSync(theirs.launched), false, "their launcher ran");
        assert.equal(fs.existsSync(theirs.loaded), false, "their library was loaded");
        const log = fs.readFileSync(app.logFile, "utf8");
        const tail =
          `: it leads through ${theirFolder}, which belongs to user 4242, not to user 0 ` +
          "(root), who runs the program, and the window loads and launches nothing that " +
          "another user may change\n";
        assert.ok(
          log.includes(`The window leaves ${theirs.share} out of XDG_DATA_DIRS${tail}`),
          log,
        );
        assert.ok(
          log.includes(
            `The window leaves ${theirs.vendor} out of __EGL_VENDOR_LIBRARY_FILENAMES${tail}`,
          ),
          log,
        );
      } finally {
        await app.close();
      }
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  },
);
