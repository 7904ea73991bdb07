import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { App } from "../App";
import { announce, bridgeInvoke } from "../lib/host";
import type { CommandName } from "../types/commands";
import { EXECUTED, SETTINGS, STATS, UPDATE, scanResponse, workspace } from "./fixtures";

vi.mock("../lib/host", () => ({ bridgeInvoke: vi.fn(), announce: vi.fn() }));
const invoke = vi.mocked(bridgeInvoke);
const announced = () => vi.mocked(announce).mock.calls.map(([text]) => text);

// An answer: a value to resolve with, a rejection, or a function of the call's arguments.
class Rejection {
  constructor(readonly text: string) {}
}
const reject = (text: string) => new Rejection(text);
type Answer = unknown;
type Answers = Partial<Record<CommandName, Answer>>;

// Answers in turn, the last one for every further call.
function inTurn(...answers: Answer[]) {
  let call = 0;
  return () => answers[Math.min(call++, answers.length - 1)];
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const DEFAULT_ANSWERS: Answers = {
  bootstrap_payload: workspace(),
  usage_stats: STATS,
  check_for_updates: UPDATE,
  run_scan: scanResponse(),
  execute_plan: EXECUTED,
  restore_recovery_item: null,
  update_settings: (args: { settings: unknown }) => args.settings,
};

function answerWith(answers: Answers) {
  const all = { ...DEFAULT_ANSWERS, ...answers };
  invoke.mockImplementation(async (command: string, args?: object) => {
    let answer = all[command as CommandName];
    if (typeof answer === "function") answer = answer(args);
    answer = await answer;
    if (answer instanceof Rejection) throw answer.text;
    return answer;
  });
}

function renderApp(answers: Answers = {}, webViewLanguage = "en-US") {
  vi.spyOn(navigator, "language", "get").mockReturnValue(webViewLanguage);
  answerWith(answers);
  return render(<App />);
}

const statusLine = () => document.querySelector(".brand-block p")?.textContent;
const activeScreen = () => document.querySelector(".sidebar__link.is-active")?.textContent;
const metricValues = () =>
  [...document.querySelectorAll(".main-shell > .metrics-grid .metric-card__value")].map(
    (value) => value.textContent,
  );
const argsOf = (command: CommandName) =>
  invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);

async function settled(status: string) {
  await waitFor(() => expect(statusLine()).toBe(status));
  await waitFor(() => expect(screen.getByText("Run Demo Scan")).toBeEnabled());
}

const READY = "Ready. Run a focused scan or use the seeded demo workspace.";

// The status line is set right away, the loaded workspace with low priority: wait for both.
async function loaded() {
  await settled(READY);
  await waitFor(() => expect(metricValues()[3]).toBe("1"));
}
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

beforeEach(() => {
  invoke.mockReset();
  vi.mocked(announce).mockReset();
});

describe("start-up", () => {
  it.each([
    { what: "everything answers", answers: {}, status: READY, runs: "1", targets: 1 },
    {
      what: "the payload is rejected",
      answers: { bootstrap_payload: reject("database is locked") },
      status: "Bootstrap failed: database is locked",
      runs: "0",
      targets: 0,
    },
    {
      what: "the statistics are rejected",
      answers: { usage_stats: reject("statistics failed") },
      status: "Bootstrap failed: statistics failed",
      runs: "0",
      targets: 0,
    },
    {
      what: "the update check is rejected",
      answers: { check_for_updates: reject("Could not resolve host: api.github.com") },
      status: "Bootstrap failed: Could not resolve host: api.github.com",
      runs: "1",
      targets: 1,
    },
  ])("when $what", async ({ answers, status, runs, targets }) => {
    renderApp(answers);
    await waitFor(() => {
      expect(statusLine()).toBe(status);
      expect(metricValues()[3]).toBe(runs);
      expect(screen.queryAllByText("Demo Workspace")).toHaveLength(targets);
    });
    // Said by the window's screen reader as well; the loading line before it is not a flow's.
    expect(announced()).toEqual([status]);
    // No argument object: the bridge gives these commands its empty default.
    expect(argsOf("bootstrap_payload")).toEqual([undefined]);
    expect(argsOf("usage_stats")).toEqual([undefined]);
  });

  it("shows its texts in the web view's language and the loading line in English until loaded", () => {
    renderApp({ bootstrap_payload: new Promise(() => {}) }, "ja-JP");
    expect(statusLine()).toBe("Workspace is loading.");
    expect(screen.getByText("スキャン、分類、プレビュー、隔離、復元。")).toBeInTheDocument();
    expect(document.documentElement.lang).toBe("ja");
  });

  it("says ready in the settings' language and a failure in the web view's", async () => {
    const korean = {
      bootstrap_payload: workspace({ followSystemLanguage: false, language: "ko" }),
    };
    renderApp(korean, "ja-JP");
    await waitFor(() =>
      expect(statusLine()).toBe(
        "준비되었습니다. 집중 스캔을 실행하거나 준비된 데모 워크스페이스를 사용하세요.",
      ),
    );
    cleanup();
    invoke.mockReset();

    renderApp(
      {
        ...korean,
        check_for_updates: reject("No public GitHub release exists yet for this repository."),
      },
      "ja-JP",
    );
    await waitFor(() =>
      expect(statusLine()).toBe(
        "初期化失敗: このリポジトリにはまだ公開 GitHub Release がありません。",
      ),
    );
    expect(await screen.findByText("스캔, 분류, 미리보기, 격리, 복구.")).toBeInTheDocument();
  });

  it("shows the empty state of every figure before a scan", async () => {
    renderApp();
    await loaded();
    expect(metricValues()).toEqual(["0 B", "0 B", "4.9 KB", "1"]);
    expect(screen.getByText("No scan yet")).toBeInTheDocument();
    expect(screen.getByText("Build a plan with a scan")).toBeInTheDocument();
    expect(
      screen.getByText("Run a scan to rank the largest actionable hotspots."),
    ).toBeInTheDocument();
    click("Smart Clean");
    expect(screen.getByText("No cleanup candidates yet")).toBeInTheDocument();
    expect(screen.getByText("Execute Selected Quarantine Items")).toBeDisabled();
  });
});

describe("interface language", () => {
  it.each([
    { tag: "ar-EG", lang: "ar", dir: "rtl", title: "افحص، صنّف، عاين، اعزل، استعد." },
    {
      tag: "fr-FR",
      lang: "en",
      dir: "ltr",
      title: "Scan, classify, preview, quarantine, recover.",
    },
  ])("follows the web view's $tag", async ({ tag, lang, dir, title }) => {
    const { container } = renderApp({}, tag);
    await waitFor(() => expect(metricValues()[3]).toBe("1"));
    expect(document.documentElement.lang).toBe(lang);
    expect(document.documentElement.dir).toBe(dir);
    expect(container.querySelector(".app-shell")).toHaveAttribute("dir", dir);
    expect(screen.getByText(title)).toBeInTheDocument();
    fireEvent.click(container.querySelectorAll(".sidebar__link")[6]);
    expect(container.querySelector<HTMLSelectElement>(".field__select")!.value).toBe(lang);
  });
});

describe("scan", () => {
  it.each([
    {
      what: "a demo scan",
      answers: {},
      status: "3 candidate(s) classified.",
      screen: "Smart Clean",
      rows: 3,
    },
    {
      what: "a rejected scan",
      answers: { run_scan: reject("scan target vanished") },
      status: "Scan failed: scan target vanished",
      screen: "Overview",
      rows: 0,
    },
    {
      what: "a scan whose reload fails",
      answers: { bootstrap_payload: inTurn(workspace(), reject("database is locked")) },
      status: "Scan failed: database is locked",
      screen: "Smart Clean",
      rows: 3,
    },
  ])("$what", async ({ answers, status, screen: active, rows }) => {
    const { container } = renderApp(answers);
    await loaded();
    click("Run Demo Scan");
    expect(statusLine()).toBe("Scanning the demo workspace...");
    expect(screen.getByText("Run Demo Scan")).toBeDisabled();
    await settled(status);
    expect(argsOf("run_scan")).toEqual([{ mode: "demo" }]);
    await waitFor(() => expect(activeScreen()).toBe(active));
    click("Smart Clean");
    expect(container.querySelectorAll(".finding-row")).toHaveLength(rows);
  });

  it("starts with every quarantine item ticked and shows the plan and warnings translated", async () => {
    const { container } = renderApp({}, "ja-JP");
    await waitFor(() => expect(metricValues()[3]).toBe("1"));
    fireEvent.click(screen.getByText("デモスキャンを実行"));
    await waitFor(() => expect(statusLine()).toBe("3 件を分類しました。"));
    await waitFor(() => expect(container.querySelectorAll(".finding-row")).toHaveLength(3));
    const boxes = [...container.querySelectorAll(".finding-row__selection")].map((cell) =>
      cell.querySelector("input"),
    );
    expect(boxes[0]).toBeChecked();
    expect(boxes[0]).toBeEnabled();
    expect(boxes[1]).not.toBeChecked();
    expect(boxes[1]).toBeDisabled();
    expect(boxes[2]).toBeNull();
    expect(screen.getAllByText("ガイド付きクリーンアップ")).toHaveLength(2);
    expect(
      screen.getByText(
        "組み込みクラウド説明は現在利用できません。Vantrel は決定論的なルール説明を使用しました。",
      ),
    ).toBeInTheDocument();
    expect(metricValues().slice(0, 2)).toEqual(["2.8 GB", "1.1 GB"]);
  });

  it("labels the mode by the setting until the first scan, then by the scans", async () => {
    renderApp();
    await loaded();
    click("Smart Clean");
    expect(screen.getByText("Mode: Demo")).toBeInTheDocument();
    click("Run Focused Scan");
    await settled("3 candidate(s) classified.");
    expect(await screen.findByText("Mode: Focused")).toBeInTheDocument();
    click("Execute Selected Quarantine Items");
    await settled("Moved 1 item(s) to quarantine for safe review.");
    click("Smart Clean");
    expect(screen.getByText("Mode: Focused")).toBeInTheDocument();
  });

  it("lets the last reload to arrive win", async () => {
    const startUp = deferred<unknown>();
    renderApp({
      bootstrap_payload: inTurn(startUp.promise, workspace({ preferDemoData: false })),
    });
    click("Run Demo Scan");
    await settled("3 candidate(s) classified.");
    const first = workspace();
    first.targets[0].label = "Arrived last";
    startUp.resolve(first);
    await loaded();
    click("Overview");
    expect(await screen.findByText("Arrived last")).toBeInTheDocument();
  });
});

describe("filter", () => {
  it.each([
    ["   ", 3],
    ["DOCKER", 1],
    [" data", 1],
    [" docker", 0],
    ["no such finding", 0],
  ])("%j lists %i findings while the plan keeps its items", async (query, rows) => {
    const { container } = renderApp();
    await loaded();
    click("Run Demo Scan");
    await settled("3 candidate(s) classified.");
    const filter = await screen.findByPlaceholderText("Filter findings");
    fireEvent.change(filter, { target: { value: query } });
    await waitFor(() => expect(container.querySelectorAll(".finding-row")).toHaveLength(rows));
    expect(container.querySelectorAll(".stack-list__row--plan")).toHaveLength(2);
    if (rows === 0) expect(screen.getByText("No cleanup candidates yet")).toBeInTheDocument();
  });
});

// After a demo scan, once its buttons can be pressed again.
async function scanned(answers: Answers = {}, webViewLanguage = "en-US") {
  const view = renderApp(answers, webViewLanguage);
  await waitFor(() => expect(metricValues()[3]).toBe("1"));
  fireEvent.click(view.container.querySelector(".hero-panel .button--secondary")!);
  await waitFor(() => expect(view.container.querySelectorAll(".finding-row")).toHaveLength(3));
  await waitFor(() => expect(screen.getAllByRole("button")[7]).toBeEnabled());
  return view;
}

describe("execution", () => {
  it("sends the plan as received with the ticked items, and an empty list when none is", async () => {
    const { container } = await scanned({}, "ja-JP");
    const execute = () => fireEvent.click(container.querySelector(".panel--plan .button")!);
    execute();
    await waitFor(() => expect(statusLine()).toBe("安全確認のため 1 件を隔離へ移動しました。"));
    expect(activeScreen()).toBe("復元");
    fireEvent.click(screen.getByText("スマートクリーン"));
    fireEvent.click(container.querySelector(".finding-row input")!);
    execute();
    await waitFor(() => expect(argsOf("execute_plan")).toHaveLength(2));
    const [first, second] = argsOf("execute_plan") as {
      plan: unknown;
      selectedItemIds: string[];
    }[];
    expect(first).toEqual({ plan: scanResponse().plan, selectedItemIds: ["p-dmg"] });
    expect(second.selectedItemIds).toEqual([]);
    expect(second.plan).toBe(first.plan);
  });

  // The causes come from the platform as they are; the sentence around them is the page's own.
  it.each([
    {
      language: "en-US",
      moved: 1,
      causes: ["Operation not permitted"],
      status: "Moved 1 item(s) to quarantine for safe review. 1 item(s) were not moved: Operation not permitted",
    },
    {
      language: "zh-CN",
      moved: 1,
      causes: ["Operation not permitted", "No such file or directory"],
      status: "已移动 1 个项目到隔离区，等待安全复核。2 个项目未移动：Operation not permitted",
    },
    {
      language: "ja-JP",
      moved: 0,
      causes: ["Invalid cross-device link", "Invalid cross-device link"],
      status: "2 件は移動されませんでした: Invalid cross-device link",
    },
    {
      language: "ar-EG",
      moved: 0,
      causes: ["Invalid cross-device link"],
      status: "لم يتم نقل 1 من العناصر: Invalid cross-device link",
    },
  ])("names how many items were not moved and why, in $language", async (c) => {
    const summary =
      c.moved > 0
        ? `Moved ${c.moved} item(s) to quarantine for safe review.`
        : "No files were moved. Either the items require guided cleanup or the targets are no longer present.";
    const answer = {
      ...EXECUTED,
      run: { ...EXECUTED.run, summary, itemCount: c.moved },
      skipped: c.causes.map((_, i) => `/home/me/item-${i}`),
      skippedCauses: c.causes,
    };
    const { container } = await scanned({ execute_plan: answer }, c.language);
    fireEvent.click(container.querySelector(".panel--plan .button")!);
    await waitFor(() => expect(statusLine()).toBe(c.status));
  });

  it.each([
    { what: "the execution", answers: { execute_plan: reject("quarantine folder is read-only") } },
    {
      what: "its reload",
      answers: {
        bootstrap_payload: inTurn(
          workspace(),
          workspace(),
          reject("quarantine folder is read-only"),
        ),
      },
    },
  ])("stays on the findings when $what is rejected", async ({ answers }) => {
    await scanned(answers);
    click("Execute Selected Quarantine Items");
    await settled("Execution failed: quarantine folder is read-only");
    expect(activeScreen()).toBe("Smart Clean");
  });
});

// A rejected execution or restore may still have moved items and stored their records.
describe("after a rejected move", () => {
  const stored = () => {
    const payload = workspace();
    payload.recovery[0] = { ...payload.recovery[0], restoredAt: "2026-12-17T09:00:00Z" };
    payload.recovery.unshift({
      ...payload.recovery[1],
      id: "rec-2",
      displayName: "installer.dmg",
      restoredAt: null,
    });
    return payload;
  };

  it.each([
    {
      what: "execution",
      answers: {
        execute_plan: reject("database or disk is full"),
        bootstrap_payload: inTurn(workspace(), workspace(), stored()),
      },
      start: async () => {
        click("Run Demo Scan");
        await settled("3 candidate(s) classified.");
        // The findings come with low priority, and may follow the status line.
        const execute = { name: "Execute Selected Quarantine Items" };
        fireEvent.click(await screen.findByRole("button", execute));
      },
      status: "Execution failed: database or disk is full",
      screen: "Smart Clean",
    },
    {
      what: "restore",
      answers: {
        restore_recovery_item: reject("database or disk is full"),
        bootstrap_payload: inTurn(workspace(), stored()),
      },
      start: async () => {
        click("Recovery");
        fireEvent.click(document.querySelector(".stack-list__row--recovery button")!);
      },
      status: "Restore failed: database or disk is full",
      screen: "Recovery",
    },
  ])("the $what reloads the workspace and shows what is stored", async (c) => {
    const { container } = renderApp(c.answers);
    await loaded();
    await c.start();
    await settled(c.status);
    expect(activeScreen()).toBe(c.screen);
    click("Recovery");
    await waitFor(() =>
      expect(
        [...container.querySelectorAll(".stack-list__row--recovery strong")].map(
          (name) => name.textContent,
        ),
      ).toEqual(["installer.dmg", "old.zip", "done.iso"]),
    );
    const buttons = container.querySelectorAll(".stack-list__row--recovery button");
    expect([...buttons].map((button) => (button as HTMLButtonElement).disabled)).toEqual([
      false,
      true,
      true,
    ]);
  });

  it("keeps the command's rejection when the reload is rejected as well", async () => {
    renderApp({
      restore_recovery_item: reject("database or disk is full"),
      bootstrap_payload: inTurn(workspace(), reject("database is locked")),
    });
    await loaded();
    click("Recovery");
    fireEvent.click(document.querySelector(".stack-list__row--recovery button")!);
    await settled("Restore failed: database or disk is full");
    expect(argsOf("bootstrap_payload")).toHaveLength(2);
  });
});

describe("restore", () => {
  it.each([
    { what: "answered", answers: {}, status: "Restored old.zip." },
    {
      what: "rejected",
      answers: { restore_recovery_item: reject("Original destination already exists.") },
      status: "Restore failed: Original destination already exists.",
    },
  ])("$what", async ({ answers, status }) => {
    const { container } = renderApp(answers);
    await loaded();
    click("Recovery");
    const buttons = container.querySelectorAll(".stack-list__row--recovery button");
    expect(buttons[1]).toBeDisabled();
    expect(screen.getByText("Restored")).toBeInTheDocument();
    fireEvent.click(buttons[0]);
    expect(statusLine()).toBe("Restoring old.zip...");
    await settled(status);
    expect(argsOf("restore_recovery_item")).toEqual([{ id: "rec-1" }]);
    expect(activeScreen()).toBe("Recovery");
  });

  it("reports a native error in the interface language", async () => {
    renderApp({ restore_recovery_item: reject("Recovery item not found.") }, "ko-KR");
    await waitFor(() => expect(metricValues()[3]).toBe("1"));
    fireEvent.click(screen.getByText("복구"));
    fireEvent.click(document.querySelector(".stack-list__row--recovery button")!);
    await waitFor(() => expect(statusLine()).toBe("복구 실패: 복구 항목을 찾을 수 없습니다."));
  });
});

describe("settings", () => {
  async function openSettings(answers: Answers = {}, webViewLanguage = "en-US") {
    const view = renderApp(answers, webViewLanguage);
    await waitFor(() => expect(metricValues()[3]).toBe("1"));
    fireEvent.click(view.container.querySelectorAll(".sidebar__link")[6]);
    await waitFor(() => expect(screen.getAllByRole("button").at(-1)).toBeEnabled());
    return view;
  }
  const save = (container: HTMLElement) =>
    fireEvent.click(container.querySelector(".panel .button--primary")!);

  it("stores the web view's language when following it", async () => {
    const { container } = await openSettings({}, "ko-KR");
    save(container);
    await waitFor(() => expect(statusLine()).toBe("설정이 저장되었습니다."));
    expect(argsOf("update_settings")).toEqual([{ settings: { ...SETTINGS, language: "ko" } }]);
  });

  it("switches to a chosen language at once and saves it", async () => {
    const { container } = await openSettings();
    const select = container.querySelector(".field__select")!;
    // The pop-up opened by Space; the choice in it reaches the page as a change alone.
    fireEvent.keyDown(select, { key: " " });
    fireEvent.change(select, { target: { value: "ja" } });
    expect(screen.getByText("スキャン、分類、プレビュー、隔離、復元。")).toBeInTheDocument();
    save(container);
    await waitFor(() => expect(statusLine()).toBe("設定を保存しました。"));
    expect(argsOf("update_settings")).toEqual([
      { settings: { ...SETTINGS, language: "ja", followSystemLanguage: false } },
    ]);
  });

  // A screen reader keeps the names that elements had when they were made: every element is made
  // anew in the new language, and the user stays where they were, with what they typed.
  it("makes the page anew in a chosen language, keeping the focus and the unsaved edits", async () => {
    const { container } = await openSettings();
    const select = container.querySelector<HTMLSelectElement>(".field__select")!;
    const boxes = () => [...container.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')];
    const ticked = () => boxes().map((box) => box.checked);
    fireEvent.click(boxes()[0]);
    const before = ticked();
    const retention = container.querySelector<HTMLInputElement>('input[type="number"]')!;
    fireEvent.change(retention, { target: { value: "30" } });
    fireEvent.blur(retention);
    const scanButton = screen.getByText("Run Demo Scan");

    select.focus();
    fireEvent.change(select, { target: { value: "ar" } });
    const remade = container.querySelector<HTMLSelectElement>(".field__select")!;
    expect(remade).not.toBe(select);
    expect(scanButton.isConnected).toBe(false);
    expect(screen.getByText("تشغيل الفحص التجريبي")).toBeInTheDocument();
    expect(document.activeElement).toBe(remade);
    expect(remade.value).toBe("ar");
    expect(ticked()).toEqual(before);
    expect(container.querySelector<HTMLInputElement>('input[type="number"]')!.value).toBe("30");

    save(container);
    await waitFor(() => expect(argsOf("update_settings")).toHaveLength(1));
    expect(argsOf("update_settings")).toEqual([
      {
        settings: {
          ...SETTINGS,
          safeModeOnly: !SETTINGS.safeModeOnly,
          quarantineRetentionDays: 30,
          language: "ar",
          followSystemLanguage: false,
        },
      },
    ]);
  });

  // A closed select's value moves with each arrow press, with Alt too; the interface follows only
  // a choice. Enter applies and does nothing else: WebKit's own Enter would open the pop-up.
  it.each([
    { how: "Enter", end: { keyDown: "Enter" }, lang: "ja" },
    { how: "Enter after Alt and the arrows", alt: true, end: { keyDown: "Enter" }, lang: "ja" },
    { how: "leaving the select", end: { blur: true }, lang: "ja" },
    { how: "Escape, then leaving", end: { keyDown: "Escape", blur: true }, lang: "en" },
  ])("applies a language moved to by the arrows on $how", async ({ alt, end, lang }) => {
    const { container } = await openSettings();
    const select = container.querySelector<HTMLSelectElement>(".field__select")!;
    for (const value of ["zh-CN", "ja"]) {
      fireEvent.keyDown(select, { key: "ArrowDown", altKey: alt });
      fireEvent.change(select, { target: { value } });
      fireEvent.keyUp(select, { key: "ArrowDown", altKey: alt });
    }
    expect(select.value).toBe("ja");
    expect(document.documentElement.lang).toBe("en");
    if (end.keyDown) {
      const goesOn = fireEvent.keyDown(select, { key: end.keyDown });
      expect(goesOn).toBe(end.keyDown !== "Enter");
    }
    if (end.blur) fireEvent.blur(select);
    expect(document.documentElement.lang).toBe(lang);
    expect(container.querySelector<HTMLSelectElement>(".field__select")!.value).toBe(lang);
  });

  // WebKit tells of no change back to the value of the select's last change.
  it("applies on Enter the language that the select shows, told of by a change or not", async () => {
    const { container } = await openSettings();
    const select = container.querySelector<HTMLSelectElement>(".field__select")!;
    fireEvent.keyDown(select, { key: "ArrowDown" });
    fireEvent.change(select, { target: { value: "zh-CN" } });
    fireEvent.keyUp(select, { key: "ArrowDown" });
    fireEvent.keyDown(select, { key: "Escape" });
    expect(select.value).toBe("en");
    fireEvent.keyDown(select, { key: "ArrowDown" });
    select.value = "zh-CN";
    fireEvent.keyUp(select, { key: "ArrowDown" });
    fireEvent.keyDown(select, { key: "Escape" });
    expect(select.value).toBe("en");
    fireEvent.keyDown(select, { key: "ArrowDown" });
    select.value = "zh-CN";
    fireEvent.keyUp(select, { key: "ArrowDown" });
    expect(document.documentElement.lang).toBe("en");
    fireEvent.keyDown(select, { key: "Enter" });
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(document.querySelector<HTMLSelectElement>(".field__select")!.value).toBe("zh-CN");
  });

  it("keeps a scan's texts in the language chosen before saving while its reload brings the stored one back", async () => {
    const { container } = await openSettings();
    fireEvent.change(container.querySelector(".field__select")!, { target: { value: "ja" } });
    fireEvent.click(screen.getByText("デモスキャンを実行"));
    expect(statusLine()).toBe("デモワークスペースをスキャン中...");
    await waitFor(() => expect(statusLine()).toBe("3 件を分類しました。"));
    expect(
      await screen.findByText("Scan, classify, preview, quarantine, recover."),
    ).toBeInTheDocument();
  });

  it("keeps the edits when saving is rejected", async () => {
    const refusal =
      "invalid args `settings` for command `update_settings`: invalid type: floating point `1.5`, expected u32";
    const { container } = await openSettings({ update_settings: reject(refusal) });
    const retention = container.querySelector<HTMLInputElement>('input[type="number"]')!;
    fireEvent.change(retention, { target: { value: "1.5" } });
    save(container);
    await waitFor(() => expect(statusLine()).toBe(`Saving settings failed: ${refusal}`));
    expect(retention.value).toBe("1.5");
    fireEvent.change(retention, { target: { value: "" } });
    expect(retention.value).toBe("");
    fireEvent.blur(retention);
    expect(retention.value).toBe("14");
  });

  // Backspace twice and "30": the field may be empty on the way, and an empty field still gives 14.
  it.each([
    { typed: ["1", "", "3", "30"], left: "30", saved: 30 },
    { typed: ["1", ""], left: "14", saved: 14 },
  ])("takes the days typed as $typed", async ({ typed, left, saved }) => {
    const { container } = await openSettings();
    const retention = container.querySelector<HTMLInputElement>('input[type="number"]')!;
    for (const value of typed) {
      fireEvent.change(retention, { target: { value } });
      expect(retention.value).toBe(value);
    }
    fireEvent.blur(retention);
    expect(retention.value).toBe(left);
    save(container);
    await waitFor(() => expect(argsOf("update_settings")).toHaveLength(1));
    expect(argsOf("update_settings")[0]).toEqual({
      settings: { ...SETTINGS, quarantineRetentionDays: saved },
    });
  });

  it("leaves everything as it was when a manual update check is rejected", async () => {
    const { container } = await openSettings({
      check_for_updates: inTurn(UPDATE, reject("Could not resolve host")),
    });
    const link = screen.getByRole("link", { name: UPDATE.releaseUrl! });
    expect(link).toHaveAttribute("target", "_blank");
    expect(link).toHaveAttribute("rel", "noreferrer");
    expect(screen.getByText("1.2.0 ↑")).toBeInTheDocument();
    expect(screen.getByText("GitHub release check returned 200 OK.")).toBeInTheDocument();
    fireEvent.click(container.querySelector(".panel .button--secondary")!);
    await waitFor(() => expect(argsOf("check_for_updates")).toHaveLength(2));
    await waitFor(() => expect(screen.getAllByRole("button").at(-1)).toBeEnabled());
    expect(statusLine()).toBe(READY);
    expect(screen.getByText("1.2.0 ↑")).toBeInTheDocument();
  });

  it("shows its own version and no release without update information", async () => {
    await openSettings({ check_for_updates: reject("offline") });
    expect(screen.getByText("1.0.1")).toBeInTheDocument();
    expect(screen.getByText("No public release yet.")).toBeInTheDocument();
    expect(document.querySelector(".panel .note-box")).toBeNull();
  });
});

describe("screens", () => {
  it("show the statistics, the history and the permissions", async () => {
    const { container } = renderApp({}, "zh-CN");
    await waitFor(() => expect(metricValues()[3]).toBe("1"));
    fireEvent.click(screen.getByText("统计"));
    expect(container.querySelectorAll(".stats-table__row")).toHaveLength(1);
    expect(screen.getByText("12月17日")).toBeInTheDocument();
    fireEvent.click(screen.getByText("历史"));
    expect(screen.getByText("已移动 1 个项目到隔离区，等待安全复核。")).toBeInTheDocument();
    fireEvent.click(screen.getByText("权限"));
    const cards = container.querySelectorAll(".permission-card p");
    expect([...cards].map((card) => card.textContent)).toEqual(["已授予", "可用", "不可用"]);
    expect(
      within(container.querySelector(".note-box")!).getByText(
        "普通用户空间扫描与隔离删除可直接使用。",
      ),
    ).toBeInTheDocument();
  });
});

describe("keyboard and screen reader", () => {
  const show = (index: number) =>
    fireEvent.click(document.querySelectorAll(".sidebar__link")[index]);

  // Each list that scrolls is a stop of the keyboard, named by its panel's heading.
  it.each([
    { screen: 0, role: "region", names: ["Hotspots", "Recommended Targets"] },
    { screen: 1, role: "region", names: ["Smart Clean Findings", "Execution Plan"] },
    { screen: 2, role: "table", names: ["Daily Usage Statistics"] },
    { screen: 3, role: "region", names: ["Execution History"] },
    { screen: 4, role: "region", names: ["Recovery Queue"] },
    { screen: 6, role: "region", names: ["Settings"] },
  ] as const)("reach the lists of screen $screen by Tab", async ({ screen: at, role, names }) => {
    await scanned();
    show(at);
    const regions = screen.getAllByRole(role);
    expect(regions.map((region) => region.getAttribute("tabindex"))).toEqual(names.map(() => "0"));
    for (const name of names) expect(screen.getByRole(role, { name })).toBeInTheDocument();
    expect(screen.getByRole("button", { current: "page" })).toBe(
      document.querySelector(".sidebar__link.is-active"),
    );
  });

  it("names each box by its finding and each restore button by its item, in Arabic", async () => {
    await scanned({}, "ar-EG");
    expect(screen.getByRole("textbox", { name: "تصفية النتائج" })).toBeInTheDocument();
    const boxes = screen.getAllByRole("checkbox");
    expect(boxes).toHaveLength(2);
    expect(boxes[0]).toHaveAccessibleName("android-studio.dmg");
    expect(boxes[0]).toHaveAccessibleDescription("/demo/Downloads/android-studio.dmg");
    expect(boxes[1]).toHaveAccessibleName("Docker data");
    expect(boxes[1]).toHaveAccessibleDescription("/demo/Docker");
    show(4);
    const restore = screen.getByRole("button", { name: "استعادة old.zip" });
    expect(restore).toHaveTextContent("استعادة");
    expect(restore).toHaveAccessibleDescription("/home/u/Downloads/old.zip");
    expect(screen.getByRole("button", { name: "استعادة done.iso" })).toBeDisabled();
  });

  it("reads the day and the heading of each figure in the statistics", async () => {
    renderApp();
    await loaded();
    show(2);
    const table = screen.getByRole("table", { name: "Daily Usage Statistics" });
    const rows = within(table).getAllByRole("row");
    expect(within(rows[0]).getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual([
      "Day",
      "Launches",
      "Scans",
      "Executions",
      "Restores",
      "Reclaimed",
    ]);
    expect(within(rows[1]).getByRole("rowheader")).toHaveTextContent("Dec 17");
    expect(within(rows[1]).getAllByRole("cell").map((cell) => cell.textContent)).toEqual([
      "2",
      "1",
      "1",
      "0",
      "4.9 KB",
    ]);
  });

  // The status line is a live region: a step politely, a failure as an alert.
  it("announces each step, and a failure as an alert", async () => {
    renderApp({ run_scan: inTurn(reject("scan target vanished"), scanResponse()) });
    await loaded();
    const [status, alert] = [screen.getByRole("status"), screen.getByRole("alert")];
    expect([status.textContent, alert.textContent]).toEqual([READY, ""]);
    click("Run Demo Scan");
    await settled("Scan failed: scan target vanished");
    expect([status.textContent, alert.textContent]).toEqual([
      "",
      "Scan failed: scan target vanished",
    ]);
    click("Run Demo Scan");
    expect([status.textContent, alert.textContent]).toEqual(["Scanning the demo workspace...", ""]);
    await settled("3 candidate(s) classified.");
    click("Run Demo Scan");
    await settled("3 candidate(s) classified.");
    // The window's screen reader says every text the line shows, the same one again too.
    expect(announced()).toEqual([
      READY,
      "Scanning the demo workspace...",
      "Scan failed: scan target vanished",
      "Scanning the demo workspace...",
      "3 candidate(s) classified.",
      "Scanning the demo workspace...",
      "3 candidate(s) classified.",
    ]);
  });

  it("lets Tab reach a status line too long for its box", async () => {
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(120);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(60);
    renderApp();
    await loaded();
    expect(document.querySelector(".brand-block p")).toHaveAttribute("tabindex", "0");
  });

  // The screen's root, where the link leaves the focus, is named by the screen's heading, or by
  // the screen's own name where two panels share it.
  it.each([
    { screen: "History", webView: "en-US", name: "Execution History" },
    { screen: "Permissions", webView: "en-US", name: "Permissions" },
    { screen: "Overview", webView: "en-US", name: "Overview" },
    { screen: "Smart Clean", webView: "en-US", name: "Smart Clean" },
    { screen: "السجل", webView: "ar-EG", name: "سجل التنفيذ" },
  ])("skips past the sidebar and the scan buttons to $screen", async (c) => {
    renderApp({}, c.webView);
    await waitFor(() => expect(metricValues()[3]).toBe("1"));
    click(c.screen);
    const skip = document.querySelector(".skip-link");
    expect(document.querySelector(".app-shell")!.firstElementChild).toBe(skip);
    fireEvent.click(skip!);
    expect(document.activeElement).toBe(document.getElementById("screen"));
    expect(document.activeElement).toHaveAccessibleName(c.name);
  });

  // A flow disables the button that started it, and WebKit then drops the focus to the page's
  // body, which jsdom does not: the press leaves the focus there from the start.
  function press(button: HTMLElement) {
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.click(button);
    expect(document.activeElement).toBe(document.body);
  }
  const focused = () => document.activeElement;

  // The workspace with one more item in quarantine, after those there are.
  function withOpenItem(name: string) {
    const payload = workspace();
    payload.recovery.push({ ...payload.recovery[0], id: "rec-3", displayName: name });
    return payload;
  }
  const button = (name: string) => () => screen.getByRole("button", { name });
  const region = (name: string) => () => screen.getByRole("region", { name });
  const restoreOldZip = () => {
    click("Recovery");
    return button("Restore old.zip")();
  };

  it.each([
    {
      what: "a scan",
      answers: {},
      press: button("Run Demo Scan"),
      status: "3 candidate(s) classified.",
      focus: button("Run Demo Scan"),
    },
    {
      what: "a rejected scan",
      answers: { run_scan: reject("scan target vanished") },
      press: button("Run Focused Scan"),
      status: "Scan failed: scan target vanished",
      focus: button("Run Focused Scan"),
    },
    {
      what: "a restore",
      answers: { bootstrap_payload: withOpenItem("new.iso") },
      press: restoreOldZip,
      status: "Restored old.zip.",
      // The next item that can be restored, past the restored one between.
      focus: button("Restore new.iso"),
    },
    {
      what: "a restore of the last item to restore",
      answers: {},
      press: restoreOldZip,
      status: "Restored old.zip.",
      focus: region("Recovery Queue"),
    },
    {
      what: "a rejected restore",
      answers: { restore_recovery_item: reject("Original destination already exists.") },
      press: restoreOldZip,
      status: "Restore failed: Original destination already exists.",
      focus: button("Restore old.zip"),
    },
  ])("keeps the focus on a control after $what", async (c) => {
    renderApp(c.answers);
    await loaded();
    press(c.press());
    await settled(c.status);
    await waitFor(() => expect(focused()).toBe(c.focus()));
  });

  it.each([
    {
      what: "executed",
      answers: {},
      status: "Moved 1 item(s) to quarantine for safe review.",
      focus: region("Recovery Queue"),
    },
    {
      what: "rejected",
      answers: { execute_plan: reject("quarantine folder is read-only") },
      status: "Execution failed: quarantine folder is read-only",
      focus: button("Execute Selected Quarantine Items"),
    },
  ])("keeps the focus on a control when a plan is $what", async (c) => {
    await scanned(c.answers);
    press(button("Execute Selected Quarantine Items")());
    await settled(c.status);
    await waitFor(() => expect(focused()).toBe(c.focus()));
  });

  // A screen reader hears of the control again when the window comes back to the front: the
  // page focuses it anew, and it stays focused.
  it("focuses the focused control anew when the window comes back", async () => {
    renderApp();
    await loaded();
    const history = screen.getByRole("button", { name: "History" });
    history.focus();
    const told: string[] = [];
    history.addEventListener("blur", () => told.push("blur"));
    history.addEventListener("focus", () => told.push("focus"));
    fireEvent.focus(window);
    expect(told).toEqual(["blur", "focus"]);
    expect(focused()).toBe(history);
    (document.activeElement as HTMLElement).blur();
    fireEvent.focus(window);
    expect(focused()).toBe(document.body);
  });

  it("leaves the focus where the user put it while a flow ran", async () => {
    const scan = deferred<unknown>();
    renderApp({ run_scan: scan.promise });
    await loaded();
    press(screen.getByRole("button", { name: "Run Demo Scan" }));
    const history = screen.getByRole("button", { name: "History" });
    history.focus();
    scan.resolve(scanResponse());
    await settled("3 candidate(s) classified.");
    expect(focused()).toBe(history);
  });
});
