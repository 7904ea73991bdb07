import { afterEach, expect, it, vi } from "vitest";

import { callCommand } from "../commands";
import { ANNOUNCEMENT_LIMIT, announce } from "../host";

afterEach(() => {
  delete (window as Partial<Window>).__VANTREL_INVOKE__;
  delete window.__VANTREL_ANNOUNCE__;
});

it("hands the bridge an empty object for a command without arguments, and never options", async () => {
  const invoke = vi.fn().mockResolvedValue({ ok: true });
  window.__VANTREL_INVOKE__ = invoke;

  await expect(callCommand("check_for_updates")).resolves.toEqual({ ok: true });
  await callCommand("run_scan", { mode: "demo" });

  expect(invoke.mock.calls).toEqual([
    ["check_for_updates", {}, undefined],
    ["run_scan", { mode: "demo" }, undefined],
  ]);
});

it("passes a rejection on as the bridge gave it", async () => {
  window.__VANTREL_INVOKE__ = vi.fn().mockRejectedValue("Recovery item not found.");
  await expect(callCommand("restore_recovery_item", { id: "x" })).rejects.toBe(
    "Recovery item not found.",
  );
});

it("hands the window a text to say, from its start when it is longer than the window takes", async () => {
  const say = vi.fn().mockResolvedValue(undefined);
  window.__VANTREL_ANNOUNCE__ = say;
  // A character outside the basic plane is one character, never cut in half.
  const long = "😀".repeat(ANNOUNCEMENT_LIMIT + 1);
  for (const text of ["Restore failed: Quarantine source no longer exists.", long]) announce(text);
  expect(say.mock.calls).toEqual([
    ["Restore failed: Quarantine source no longer exists."],
    ["😀".repeat(ANNOUNCEMENT_LIMIT)],
  ]);

  // A refusal, or a window that cannot say anything, leaves the page as it was.
  window.__VANTREL_ANNOUNCE__ = vi.fn().mockRejectedValue("an announcement must be a text");
  expect(() => announce("Settings saved.")).not.toThrow();
  delete window.__VANTREL_ANNOUNCE__;
  expect(() => announce("Settings saved.")).not.toThrow();
  await Promise.resolve();
});
