import type { UiKey } from "../lib/texts";

// The screens in sidebar order.
export const SCREENS = [
  { id: "overview", labelKey: "screens.overview" },
  { id: "smart-clean", labelKey: "screens.smartClean" },
  { id: "stats", labelKey: "screens.stats" },
  { id: "history", labelKey: "screens.history" },
  { id: "recovery", labelKey: "screens.recovery" },
  { id: "permissions", labelKey: "screens.permissions" },
  { id: "settings", labelKey: "screens.settings" },
] as const satisfies readonly { id: string; labelKey: UiKey }[];

export type ScreenId = (typeof SCREENS)[number]["id"];

// The root element of the screen shown: where the skip link takes the focus, from which Tab goes
// on to the screen's first control. Focused by that link alone, so out of the Tab order.
export const SCREEN_ROOT = { id: "screen", tabIndex: -1 } as const;
