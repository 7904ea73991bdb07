import { afterEach, expect, it, vi } from "vitest";

import { callCommand } from "../commands";

afterEach(() => {
  delete (window as Partial<Window>).__VANTREL_INVOKE__;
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
