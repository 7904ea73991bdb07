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

export const SCREEN_ROOT_ID = "screen";

// The root element of the screen shown: where the skip link takes the focus, from which Tab goes
// on to the screen's first control. Focused by that link alone, so out of the Tab order. A screen
// reader says its name there: the screen's heading (by its id), or, where two panels with a
// heading each share the screen, the screen's own name. A group, not the region that a named
// section would be: the list that scrolls within it is already a region of the same name.
export function screenRoot(name: { labelledBy: string } | { label: string }) {
  const naming =
    "labelledBy" in name ? { "aria-labelledby": name.labelledBy } : { "aria-label": name.label };
  return { id: SCREEN_ROOT_ID, role: "group", tabIndex: -1, ...naming } as const;
}
