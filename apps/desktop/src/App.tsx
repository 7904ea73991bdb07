import {
  startTransition,
  useDeferredValue,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  type Dispatch,
  type MouseEvent,
} from "react";

import { HistoryScreen } from "./components/HistoryScreen";
import { LanguageRoot } from "./components/LanguageRoot";
import { MetricCard } from "./components/MetricCard";
import { OverviewScreen } from "./components/OverviewScreen";
import { PermissionsScreen } from "./components/PermissionsScreen";
import { RecoveryScreen } from "./components/RecoveryScreen";
import { SCREEN_ROOT_ID, type ScreenId } from "./components/screens";
import { SettingsScreen } from "./components/SettingsScreen";
import { Sidebar } from "./components/Sidebar";
import { SmartCleanScreen } from "./components/SmartCleanScreen";
import { StatsScreen } from "./components/StatsScreen";
import { callCommand } from "./lib/commands";
import { announce } from "./lib/host";
import { filterFindings } from "./lib/filter";
import {
  formatBytes,
  isRtlLanguage,
  messageText,
  normalizeLanguage,
  translateBackendText,
  uiText,
  type LanguageCode,
  type UiKey,
} from "./lib/texts";
import type {
  AppSettings,
  BootstrapPayload,
  ExecutionResult,
  Plan,
  PlanItem,
  RecoveryItem,
  ScanMode,
  ScanReport,
  ScanResponse,
  UpdateInfo,
  UsageStats,
} from "./types/commands";

export interface AppState {
  screen: ScreenId;
  workspace: BootstrapPayload | null;
  report: ScanReport | null;
  plan: Plan | null;
  usageStats: UsageStats | null;
  updateInfo: UpdateInfo | null;
  statusLine: string;
  // The status line tells of a failure: a screen reader says it at once.
  statusFailed: boolean;
  // How many times a flow has set the status line: each time is said, the same text again too.
  statusSets: number;
  busy: boolean;
  filterText: string;
  displayMode: ScanMode;
  selection: Record<string, boolean>;
  editedSettings: AppSettings | null;
}

type Action =
  | { type: "screen"; screen: ScreenId }
  | { type: "status"; text: string; failed?: boolean }
  | { type: "busy"; busy: boolean }
  | { type: "filter"; text: string }
  | { type: "reloaded"; workspace: BootstrapPayload; usageStats: UsageStats; language: string }
  | { type: "scanned"; response: ScanResponse; mode: ScanMode }
  | { type: "saved"; settings: AppSettings }
  | { type: "updateInfo"; updateInfo: UpdateInfo }
  | { type: "toggle"; item: PlanItem }
  | { type: "edit"; changes: Partial<AppSettings> };

function initialState(): AppState {
  return {
    screen: "overview",
    workspace: null,
    report: null,
    plan: null,
    usageStats: null,
    updateInfo: null,
    statusLine: uiText("en", "status.loading"),
    statusFailed: false,
    statusSets: 0,
    busy: false,
    filterText: "",
    displayMode: "demo",
    selection: {},
    editedSettings: null,
  };
}

function reduce(state: AppState, action: Action): AppState {
  switch (action.type) {
    case "screen":
      return { ...state, screen: action.screen };
    case "status":
      return {
        ...state,
        statusLine: action.text,
        statusFailed: action.failed ?? false,
        statusSets: state.statusSets + 1,
      };
    case "busy":
      return { ...state, busy: action.busy };
    case "filter":
      return { ...state, filterText: action.text };
    case "reloaded": {
      const settings = action.workspace.settings;
      return {
        ...state,
        workspace: action.workspace,
        usageStats: action.usageStats,
        editedSettings: { ...settings, language: action.language },
        // After the first successful scan the label follows the scans, not the setting.
        displayMode: state.report
          ? state.displayMode
          : settings.preferDemoData
            ? "demo"
            : "focused",
      };
    }
    case "scanned": {
      const { report, plan } = action.response;
      return {
        ...state,
        report,
        plan,
        selection: Object.fromEntries(
          plan.items.filter((item) => item.action === "quarantine").map((item) => [item.id, true]),
        ),
        displayMode: action.mode,
        screen: "smart-clean",
      };
    }
    case "saved":
      return {
        ...state,
        editedSettings: action.settings,
        workspace: state.workspace && { ...state.workspace, settings: action.settings },
      };
    case "updateInfo":
      return { ...state, updateInfo: action.updateInfo };
    case "toggle":
      if (action.item.action !== "quarantine") return state;
      return {
        ...state,
        selection: { ...state.selection, [action.item.id]: !state.selection[action.item.id] },
      };
    case "edit":
      return state.editedSettings
        ? { ...state, editedSettings: { ...state.editedSettings, ...action.changes } }
        : state;
  }
}

// The web view's language, read anew each time: it is the system's language as the view reports it.
function systemLanguage(): LanguageCode {
  return normalizeLanguage(navigator.language);
}

// The language that a settings record names.
function settingsLanguage(settings: AppSettings): LanguageCode {
  return settings.followSystemLanguage
    ? systemLanguage()
    : normalizeLanguage(settings.language || systemLanguage());
}

function rejectionText(rejection: unknown): string {
  return String(rejection);
}

// The run's summary and, when items were not moved, how many and the first cause. When nothing
// moved, the cause tells what happened better than the summary's guess.
function executionStatus(language: LanguageCode, result: ExecutionResult): string {
  const summary = translateBackendText(language, result.run.summary);
  const count = result.skipped?.length ?? 0;
  const cause = result.skippedCauses?.[0];
  if (count === 0 || cause === undefined) return summary;
  const notMoved = uiText(language, "status.notMoved", {
    count,
    error: translateBackendText(language, cause),
  });
  if (result.run.itemCount === 0) return notMoved;
  // Chinese and Japanese sentences end in "。" and follow one another without a blank.
  return summary.endsWith("。") ? summary + notMoved : `${summary} ${notMoved}`;
}

// Loads the workspace and the statistics together and applies both, or neither when either
// command is rejected. Resolves with the language that the loaded settings name. Reloads are not
// ordered against each other: whichever answer arrives last is the one shown.
async function loadWorkspace(dispatch: Dispatch<Action>): Promise<LanguageCode> {
  const [workspace, usageStats] = await Promise.allSettled([
    callCommand("bootstrap_payload"),
    callCommand("usage_stats"),
  ]);
  if (workspace.status === "rejected") throw workspace.reason;
  if (usageStats.status === "rejected") throw usageStats.reason;
  const language = settingsLanguage(workspace.value.settings);
  startTransition(() =>
    dispatch({
      type: "reloaded",
      workspace: workspace.value,
      usageStats: usageStats.value,
      language,
    }),
  );
  return language;
}

// Sends a command that moves items. Even when it is rejected, items may have moved and their
// records been stored, so the workspace is loaded again to show what is stored; the rejection
// still goes to the caller, and a failed reload adds nothing to it.
async function moving<T>(dispatch: Dispatch<Action>, command: Promise<T>): Promise<T> {
  try {
    return await command;
  } catch (rejection) {
    await loadWorkspace(dispatch).catch(() => undefined);
    throw rejection;
  }
}

async function loadUpdateInfo(dispatch: Dispatch<Action>): Promise<void> {
  const updateInfo = await callCommand("check_for_updates");
  dispatch({ type: "updateInfo", updateInfo });
}

async function startUp(dispatch: Dispatch<Action>): Promise<void> {
  try {
    const language = await loadWorkspace(dispatch);
    dispatch({ type: "status", text: uiText(language, "status.ready") });
    await loadUpdateInfo(dispatch);
  } catch (rejection) {
    // Whatever the settings say: they may be what failed to load.
    const language = systemLanguage();
    const error = translateBackendText(language, rejectionText(rejection));
    const text = messageText(language, "status.bootstrapFailed", { error });
    dispatch({ type: "status", text, failed: true });
  }
}

type FocusTarget = HTMLElement | null | undefined;

// The item that a user restoring down the list goes on to from `item`: the next one that can still
// be restored, else the last such before it.
function nextOpenItem(items: readonly RecoveryItem[], item: RecoveryItem): RecoveryItem | undefined {
  const open = (other: RecoveryItem) =>
    other.id !== item.id && other.restoredAt == null && other.restorable;
  const at = items.findIndex((other) => other.id === item.id);
  return items.slice(at + 1).find(open) ?? items.slice(0, Math.max(at, 0)).reverse().find(open);
}

function canTakeFocus(element: FocusTarget): element is HTMLElement {
  return element != null && element.isConnected && !element.matches(":disabled");
}

export function App() {
  const [state, dispatch] = useReducer(reduce, undefined, initialState);

  const namedLanguage = (settings: AppSettings | null | undefined) =>
    settings ? (settings.followSystemLanguage ? systemLanguage() : settings.language) : "";
  const uiLanguage = normalizeLanguage(
    namedLanguage(state.editedSettings) ||
      namedLanguage(state.workspace?.settings) ||
      systemLanguage(),
  );
  const dir = isRtlLanguage(uiLanguage) ? "rtl" : "ltr";

  useEffect(() => {
    void startUp(dispatch);
  }, []);

  // When the window comes to the front again (a select's pop-up closed, the user came back to it),
  // GTK tells a screen reader of the web view itself, a nameless object, and WebKit tells it of
  // nothing in the page, whose focus never moved: the focused control is focused anew, and the
  // screen reader stands on it again.
  useEffect(() => {
    const tellFocusAnew = () => {
      const focused = document.activeElement;
      if (!(focused instanceof HTMLElement) || focused === document.body) return;
      focused.blur();
      focused.focus({ preventScroll: true });
    };
    window.addEventListener("focus", tellFocusAnew);
    return () => window.removeEventListener("focus", tellFocusAnew);
  }, []);

  // The page's status and alert roles serve screen readers that follow live regions; the window's
  // own announcement reaches those that hear nothing of them from the web view.
  const { statusLine, statusSets } = state;
  useEffect(() => {
    if (statusSets > 0) announce(statusLine);
  }, [statusLine, statusSets]);

  useEffect(() => {
    document.documentElement.lang = uiLanguage;
    document.documentElement.dir = dir;
  }, [uiLanguage, dir]);

  const deferredFilterText = useDeferredValue(state.filterText);
  const findings = state.report?.findings;
  const filteredFindings = useMemo(
    () => filterFindings(findings ?? [], deferredFilterText),
    [findings, deferredFilterText],
  );

  const setStatus = (text: string, failed = false) => dispatch({ type: "status", text, failed });

  // The elements that take the focus when a flow ends.
  const scanButtons = {
    focused: useRef<HTMLButtonElement>(null),
    demo: useRef<HTMLButtonElement>(null),
  };
  const executeButton = useRef<HTMLButtonElement>(null);
  const recoveryList = useRef<HTMLDivElement>(null);
  const restoreButtons = useRef(new Map<string, HTMLButtonElement>());
  const focusAfterFlow = useRef<{ from: Element | null; targets: () => FocusTarget[] } | null>(
    null,
  );

  // A flow disables the button that started it, which loses the focus to the page's body, and
  // may take that button away. Once the page shows the flow's end, the focus goes where the user
  // can go on, unless the user has put it somewhere else meanwhile.
  useEffect(() => {
    const pending = focusAfterFlow.current;
    if (pending === null || state.busy) return;
    focusAfterFlow.current = null;
    const active = document.activeElement;
    if (active !== null && active !== document.body && active !== pending.from) return;
    pending.targets().find(canTakeFocus)?.focus();
  });

  // Runs a flow started by an action button. Every text of the flow stays in the language that
  // was shown when the button was pressed, even when the flow's reload changes it. A rejection is
  // shown with `failureKey`, or not at all without one. `focusAfter` gives, by the flow's outcome,
  // where the focus goes at its end: the first of them that can take it, else the element that
  // had it when the flow started.
  async function runFlow(
    startText: string | null,
    failureKey: UiKey | null,
    flow: (language: LanguageCode) => Promise<void>,
    focusAfter: (succeeded: boolean) => FocusTarget[] = () => [],
  ): Promise<void> {
    const language = uiLanguage;
    const from = document.activeElement;
    let succeeded = false;
    dispatch({ type: "busy", busy: true });
    if (startText !== null) setStatus(startText);
    try {
      await flow(language);
      succeeded = true;
    } catch (rejection) {
      if (failureKey !== null) {
        const error = translateBackendText(language, rejectionText(rejection));
        setStatus(uiText(language, failureKey, { error }), true);
      }
    } finally {
      const origin = from instanceof HTMLElement ? from : null;
      focusAfterFlow.current = { from, targets: () => [...focusAfter(succeeded), origin] };
      dispatch({ type: "busy", busy: false });
    }
  }

  function startScan(mode: ScanMode) {
    const startKey = mode === "demo" ? "status.scanDemo" : "status.scanFocused";
    void runFlow(
      uiText(uiLanguage, startKey),
      "status.scanFailed",
      async (language) => {
        const response = await callCommand("run_scan", { mode });
        startTransition(() => dispatch({ type: "scanned", response, mode }));
        await loadWorkspace(dispatch);
        setStatus(uiText(language, "status.scanDone", { count: response.report.findings.length }));
      },
      () => [scanButtons[mode].current],
    );
  }

  function executeSelection() {
    const plan = state.plan;
    if (!plan) return;
    const selectedItemIds = plan.items
      .filter((item) => state.selection[item.id] === true)
      .map((item) => item.id);
    void runFlow(
      uiText(uiLanguage, "status.execute"),
      "status.executeFailed",
      async (language) => {
        const result = await moving(dispatch, callCommand("execute_plan", { plan, selectedItemIds }));
        await loadWorkspace(dispatch);
        dispatch({ type: "screen", screen: "recovery" });
        setStatus(executionStatus(language, result));
      },
      // The recovery screen, which now lists the moved items; else the findings, as they were.
      (succeeded) => [succeeded ? recoveryList.current : executeButton.current],
    );
  }

  function restoreFromQueue(item: RecoveryItem) {
    const name = item.displayName;
    const startText = uiText(uiLanguage, "status.restore", { name });
    const next = nextOpenItem(state.workspace?.recovery ?? [], item);
    const button = (of: RecoveryItem | undefined) => of && restoreButtons.current.get(of.id);
    void runFlow(
      startText,
      "status.restoreFailed",
      async (language) => {
        await moving(dispatch, callCommand("restore_recovery_item", { id: item.id }));
        await loadWorkspace(dispatch);
        setStatus(uiText(language, "status.restoreDone", { name }));
      },
      // A restored item's button can no longer be pressed, and its row moves down among the
      // restored ones: the focus goes on to the next item to restore. After a failure it stays on
      // the item's own button.
      (succeeded) => [button(succeeded ? next : item), recoveryList.current],
    );
  }

  function submitSettings() {
    const settings = state.editedSettings;
    if (!settings) return;
    void runFlow(null, "status.settingsFailed", async () => {
      const saved = await callCommand("update_settings", { settings });
      startTransition(() => dispatch({ type: "saved", settings: saved }));
      setStatus(uiText(settingsLanguage(saved), "status.settingsSaved"));
    });
  }

  // A failed manual check changes nothing on the page.
  function checkUpdatesNow() {
    void runFlow(null, null, () => loadUpdateInfo(dispatch));
  }

  const { workspace, report, plan, busy } = state;
  const openRecovery = (workspace?.recovery ?? []).filter((item) => item.restoredAt == null);
  const recoveryBufferBytes = openRecovery.reduce((sum, item) => sum + item.sizeBytes, 0);
  const text = (key: UiKey) => uiText(uiLanguage, key);

  // The page does not navigate: the link only moves the focus.
  function skipToScreen(event: MouseEvent) {
    event.preventDefault();
    document.getElementById(SCREEN_ROOT_ID)?.focus();
  }

  return (
    <LanguageRoot language={uiLanguage} dir={dir}>
      <a className="skip-link" href={`#${SCREEN_ROOT_ID}`} onClick={skipToScreen}>
        {text("screens.skip")}
      </a>
      <Sidebar
        active={state.screen}
        onSelect={(screen) => dispatch({ type: "screen", screen })}
        subtitle={state.statusLine}
        failed={state.statusFailed}
        language={uiLanguage}
      />
      <main className="main-shell">
        <section className="hero-panel">
          <div>
            <p className="eyebrow">{text("hero.eyebrow")}</p>
            <h2>{text("hero.title")}</h2>
            <p className="hero-panel__copy">{text("hero.copy")}</p>
          </div>
          <div className="hero-panel__actions">
            <button
              ref={scanButtons.focused}
              type="button"
              className="button button--primary"
              disabled={busy}
              onClick={() => startScan("focused")}
            >
              {text("hero.scanFocused")}
            </button>
            <button
              ref={scanButtons.demo}
              type="button"
              className="button button--secondary"
              disabled={busy}
              onClick={() => startScan("demo")}
            >
              {text("hero.scanDemo")}
            </button>
          </div>
        </section>
        <section className="metrics-grid">
          <MetricCard
            label={text("metrics.lastScan")}
            value={formatBytes(report?.reclaimableBytes ?? 0)}
            hint={
              report
                ? uiText(uiLanguage, "status.scanDone", { count: report.findings.length })
                : text("metrics.noScan")
            }
            tone="gold"
          />
          <MetricCard
            label={text("metrics.quarantine")}
            value={formatBytes(plan?.totalRecoverableBytes ?? 0)}
            hint={plan ? String(plan.safeItemCount) : text("metrics.buildPlan")}
            tone="mint"
          />
          <MetricCard
            label={text("metrics.recovery")}
            value={formatBytes(recoveryBufferBytes)}
            hint={String(openRecovery.length)}
            tone="blue"
          />
          <MetricCard
            label={text("metrics.runs")}
            value={String(workspace?.history.length ?? 0)}
            hint={text("metrics.runsHint")}
            tone="slate"
          />
        </section>
        {state.screen === "overview" && (
          <OverviewScreen report={report} workspace={workspace} language={uiLanguage} />
        )}
        {state.screen === "smart-clean" && (
          <SmartCleanScreen
            report={report}
            plan={plan}
            findings={filteredFindings}
            selection={state.selection}
            displayMode={state.displayMode}
            filterText={state.filterText}
            busy={busy}
            language={uiLanguage}
            onFilter={(filterText) => dispatch({ type: "filter", text: filterText })}
            onToggle={(item) => dispatch({ type: "toggle", item })}
            onExecute={executeSelection}
            executeRef={executeButton}
          />
        )}
        {state.screen === "stats" && <StatsScreen stats={state.usageStats} language={uiLanguage} />}
        {state.screen === "history" && (
          <HistoryScreen runs={workspace?.history ?? []} language={uiLanguage} />
        )}
        {state.screen === "recovery" && (
          <RecoveryScreen
            items={workspace?.recovery ?? []}
            busy={busy}
            language={uiLanguage}
            onRestore={restoreFromQueue}
            listRef={recoveryList}
            buttonRef={(id, button) => {
              if (button) restoreButtons.current.set(id, button);
              else restoreButtons.current.delete(id);
            }}
          />
        )}
        {state.screen === "permissions" && (
          <PermissionsScreen permissions={workspace?.permissions ?? null} language={uiLanguage} />
        )}
        {state.screen === "settings" && state.editedSettings && (
          <SettingsScreen
            settings={state.editedSettings}
            updateInfo={state.updateInfo}
            busy={busy}
            language={uiLanguage}
            onEdit={(changes) => dispatch({ type: "edit", changes })}
            onCheckUpdates={checkUpdatesNow}
            onSave={submitSettings}
          />
        )}
      </main>
    </LanguageRoot>
  );
}
