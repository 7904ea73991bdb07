import {
  actionLabel,
  formatBytes,
  scanModeLabel,
  translateBackendText,
  uiText,
} from "../lib/texts";
import type { Finding, Plan, PlanItem, ScanMode, ScanReport } from "../types/commands";
import { FindingList } from "./FindingList";
import { PanelHeader, StackRow } from "./Panel";

interface SmartCleanScreenProps {
  report: ScanReport | null;
  plan: Plan | null;
  findings: readonly Finding[];
  selection: Readonly<Record<string, boolean>>;
  displayMode: ScanMode;
  filterText: string;
  busy: boolean;
  language: string;
  onFilter: (text: string) => void;
  onToggle: (item: PlanItem) => void;
  onExecute: () => void;
}

export function SmartCleanScreen(props: SmartCleanScreenProps) {
  const { report, plan, language } = props;
  const warnings = report?.warnings ?? [];
  return (
    <section className="panel-grid panel-grid--wide">
      <article className="panel">
        <PanelHeader title={uiText(language, "smart.findings")}>
          <div className="header-actions">
            <span>
              {uiText(language, "smart.mode")}: {scanModeLabel(language, props.displayMode)}
            </span>
            <input
              className="search-input"
              placeholder={uiText(language, "smart.filter")}
              value={props.filterText}
              onChange={(event) => props.onFilter(event.target.value)}
            />
          </div>
        </PanelHeader>
        <FindingList
          findings={props.findings}
          plan={plan}
          selected={props.selection}
          onToggle={props.onToggle}
          language={language}
        />
        {warnings.length > 0 && (
          <div className="note-box">
            {warnings.map((warning, index) => (
              <p key={index} dir="auto">
                {translateBackendText(language, warning)}
              </p>
            ))}
          </div>
        )}
      </article>
      <article className="panel panel--plan">
        <PanelHeader title={uiText(language, "smart.plan")}>
          <span>{plan?.items.length ?? 0}</span>
        </PanelHeader>
        <div className="plan-summary">
          <div>
            <span>{uiText(language, "smart.quarantineReady")}</span>
            <strong dir="auto">{formatBytes(plan?.totalRecoverableBytes ?? 0)}</strong>
          </div>
          <div>
            <span>{uiText(language, "smart.guidedOnly")}</span>
            <strong>{plan?.guidedItemCount ?? 0}</strong>
          </div>
        </div>
        <div className="stack-list">
          {plan?.items.map((item) => (
            <StackRow
              key={item.id}
              className="stack-list__row stack-list__row--plan"
              title={item.name}
              detail={translateBackendText(language, item.explanation)}
              files="title"
            >
              <span>{actionLabel(language, item.action)}</span>
            </StackRow>
          ))}
        </div>
        <div className="note-box">
          <p>{uiText(language, "smart.note")}</p>
        </div>
        <button
          type="button"
          className="button button--primary"
          disabled={props.busy || !plan}
          onClick={props.onExecute}
        >
          {uiText(language, "smart.execute")}
        </button>
      </article>
    </section>
  );
}
