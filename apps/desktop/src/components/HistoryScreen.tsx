import { useId } from "react";

import { formatBytes, formatDateTime, translateBackendText, uiText } from "../lib/texts";
import type { ExecutionRun } from "../types/commands";
import { PanelHeader, ScrollRegion, StackRow } from "./Panel";
import { screenRoot } from "./screens";

export function HistoryScreen({
  runs,
  language,
}: {
  runs: readonly ExecutionRun[];
  language: string;
}) {
  const heading = useId();
  return (
    <section className="panel" {...screenRoot({ labelledBy: heading })}>
      <PanelHeader id={heading} title={uiText(language, "history.title")}>
        <span>{runs.length}</span>
      </PanelHeader>
      <ScrollRegion className="stack-list" labelledBy={heading}>
        {runs.map((run) => (
          <StackRow
            key={run.id}
            title={translateBackendText(language, run.summary)}
            detail={formatDateTime(language, run.executedAt)}
          >
            <span dir="auto">{formatBytes(run.reclaimedBytes)}</span>
          </StackRow>
        ))}
      </ScrollRegion>
    </section>
  );
}
