import { useId } from "react";

import {
  actionLabel,
  formatFindingSize,
  riskLabel,
  translateBackendText,
  uiText,
} from "../lib/texts";
import type { Finding, Plan, PlanItem, RiskLevel } from "../types/commands";
import { FileText } from "./FileText";
import { ScrollRegion } from "./Panel";

export const RISK_PILL_CLASS: Record<RiskLevel, string> = {
  safe: "risk-pill risk-pill--safe",
  archive: "risk-pill risk-pill--archive",
  cautious: "risk-pill risk-pill--cautious",
  blocked: "risk-pill risk-pill--blocked",
};

interface FindingListProps {
  findings: readonly Finding[];
  plan: Plan | null;
  selected: Readonly<Record<string, boolean>>;
  onToggle: (item: PlanItem) => void;
  language: string;
  // The id of the heading that names the list.
  labelledBy: string;
}

export function FindingList(props: FindingListProps) {
  const { findings, plan, selected, onToggle, language } = props;
  const ids = useId();
  if (findings.length === 0) {
    return (
      <div className="empty-panel">
        <h3>{uiText(language, "findings.noneTitle")}</h3>
        <p>{uiText(language, "findings.noneBody")}</p>
      </div>
    );
  }
  return (
    <ScrollRegion className="finding-list" labelledBy={props.labelledBy}>
      {findings.map((finding, index) => {
        const item = plan?.items.find((candidate) => candidate.findingId === finding.id);
        const pathId = `${ids}-${index}-path`;
        return (
          <article key={finding.id} className="finding-row">
            <div className="finding-row__selection">
              {item && (
                // Named by its finding, and the finding's path tells one "node_modules" from
                // another. The name is its own text: a heading scrolled out of the list's view
                // names nothing to some checkers.
                <input
                  type="checkbox"
                  aria-label={finding.name}
                  aria-describedby={pathId}
                  checked={selected[item.id] === true}
                  disabled={item.action !== "quarantine"}
                  onChange={() => onToggle(item)}
                />
              )}
            </div>
            <div className="finding-row__body">
              <div className="finding-row__head">
                <h3 className="file-text" dir="auto">
                  <FileText text={finding.name} />
                </h3>
                <span className={RISK_PILL_CLASS[finding.risk]}>
                  {riskLabel(language, finding.risk)}
                </span>
              </div>
              <p id={pathId} className="finding-row__path file-text" dir="auto">
                <FileText text={finding.path} />
              </p>
              <p className="finding-row__reason" dir="auto">
                {translateBackendText(language, finding.reason)}
              </p>
              <p className="finding-row__reason" dir="auto">
                {translateBackendText(language, finding.impact)}
              </p>
            </div>
            <div className="finding-row__meta">
              <strong dir="auto">{formatFindingSize(finding.expectedBytes)}</strong>
              <span>{actionLabel(language, finding.action)}</span>
            </div>
          </article>
        );
      })}
    </ScrollRegion>
  );
}
