import { useId, type Ref } from "react";

import {
  actionLabel,
  formatBytes,
  scanModeLabel,
  translateBackendText,
  uiText,
} from "../lib/texts";
import type { Finding, Plan, PlanItem, ScanMode, ScanReport } from "../types/commands";
import { FindingList } from "./FindingList";
import { PanelHeader, ScrollRegion, StackRow } from "./Panel";
import { screenRoot } from "./screens";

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
  executeRef?: Ref<HTMLButtonElement>;
}

export function SmartCleanScreen(props: SmartCleanScreenProps) {
  const { report, plan, language } = props;
  const warnings = report?.warnings ?? [];
  const findingsHeading = useId();
  const planHeading = useId();
  const filterLabel = uiText(language, "smart.filter");
  return (
    <section
      className="panel-grid panel-grid--wide"
      {...screenRoot({ label: uiText(language, "screens.smartClean") })}
    >
      <article className="panel">
        <PanelHeader id={findingsHeading} title={uiText(language, "smart.findings")}>
          <div className="header-actions">
            <span>
              {uiText(language, "smart.mode")}: {scanModeLabel(language, props.displayMode)}
            </span>
            {/* A placeholder goes when the user types: the name stays. */}
            <input
              className="search-input"
              aria-label={filterLabel}
              placeholder={filterLabel}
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
          labelledBy={findingsHeading}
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
        <PanelHeader id={planHeading} title={uiText(language, "smart.plan")}>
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
        <ScrollRegion className="stack-list" labelledBy={planHeading}>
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
        </ScrollRegion>
        <div className="note-box">
          <p>{uiText(language, "smart.note")}</p>
        </div>
        <button
          ref={props.executeRef}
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
