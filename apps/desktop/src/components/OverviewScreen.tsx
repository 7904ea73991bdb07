import { formatBytes, uiText } from "../lib/texts";
import type { BootstrapPayload, ScanReport } from "../types/commands";
import { PanelHeader, StackRow } from "./Panel";

interface OverviewScreenProps {
  report: ScanReport | null;
  workspace: BootstrapPayload | null;
  language: string;
}

export function OverviewScreen({ report, workspace, language }: OverviewScreenProps) {
  const hotspots = report?.hotspots ?? [];
  const targets = workspace?.targets ?? [];
  return (
    <section className="panel-grid">
      <article className="panel">
        <PanelHeader title={uiText(language, "overview.hotspots")}>
          <span>{hotspots.length}</span>
        </PanelHeader>
        <div className="stack-list">
          {hotspots.map((hotspot, index) => (
            <StackRow key={index} title={hotspot.label} detail={hotspot.path} files="both">
              <span dir="auto">{formatBytes(hotspot.sizeBytes)}</span>
            </StackRow>
          ))}
          {!report && (
            <div className="empty-panel">
              <p>{uiText(language, "overview.runScanHint")}</p>
            </div>
          )}
        </div>
      </article>
      <article className="panel">
        <PanelHeader title={uiText(language, "overview.targets")}>
          <span>{targets.length}</span>
        </PanelHeader>
        <div className="stack-list">
          {targets.map((target) => (
            <StackRow key={target.id} title={target.label} detail={target.path} files="detail">
              <span>
                {uiText(
                  language,
                  target.exists ? "permissions.available" : "permissions.unavailable",
                )}
              </span>
            </StackRow>
          ))}
        </div>
      </article>
    </section>
  );
}
