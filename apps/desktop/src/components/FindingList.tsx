import {
  actionLabel,
  formatFindingSize,
  riskLabel,
  translateBackendText,
  uiText,
} from "../lib/texts";
import type { Finding, Plan, PlanItem, RiskLevel } from "../types/commands";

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
}

export function FindingList({ findings, plan, selected, onToggle, language }: FindingListProps) {
  if (findings.length === 0) {
    return (
      <div className="empty-panel">
        <h3>{uiText(language, "findings.noneTitle")}</h3>
        <p>{uiText(language, "findings.noneBody")}</p>
      </div>
    );
  }
  return (
    <div className="finding-list">
      {findings.map((finding) => {
        const item = plan?.items.find((candidate) => candidate.findingId === finding.id);
        return (
          <article key={finding.id} className="finding-row">
            <div className="finding-row__selection">
              {item && (
                <input
                  type="checkbox"
                  checked={selected[item.id] === true}
                  disabled={item.action !== "quarantine"}
                  onChange={() => onToggle(item)}
                />
              )}
            </div>
            <div className="finding-row__body">
              <div className="finding-row__head">
                <h3 className="file-text" dir="auto">
                  {finding.name}
                </h3>
                <span className={RISK_PILL_CLASS[finding.risk]}>
                  {riskLabel(language, finding.risk)}
                </span>
              </div>
              <p className="finding-row__path file-text" dir="auto">
                {finding.path}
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
    </div>
  );
}
