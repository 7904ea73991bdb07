import { formatBytes, formatDateTime, translateBackendText, uiText } from "../lib/texts";
import type { ExecutionRun } from "../types/commands";
import { PanelHeader, StackRow } from "./Panel";

export function HistoryScreen({
  runs,
  language,
}: {
  runs: readonly ExecutionRun[];
  language: string;
}) {
  return (
    <section className="panel">
      <PanelHeader title={uiText(language, "history.title")}>
        <span>{runs.length}</span>
      </PanelHeader>
      <div className="stack-list">
        {runs.map((run) => (
          <StackRow
            key={run.id}
            title={translateBackendText(language, run.summary)}
            detail={formatDateTime(language, run.executedAt)}
          >
            <span dir="auto">{formatBytes(run.reclaimedBytes)}</span>
          </StackRow>
        ))}
      </div>
    </section>
  );
}
