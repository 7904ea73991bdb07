import { useId } from "react";

import { formatBytes, uiText } from "../lib/texts";
import type { BootstrapPayload, ScanReport } from "../types/commands";
import { PanelHeader, ScrollRegion, StackRow } from "./Panel";
import { screenRoot } from "./screens";

interface OverviewScreenProps {
  report: ScanReport | null;
  workspace: BootstrapPayload | null;
  language: string;
}

export function OverviewScreen({ report, workspace, language }: OverviewScreenProps) {
  const hotspots = report?.hotspots ?? [];
  const targets = workspace?.targets ?? [];
  const hotspotsHeading = useId();
  const targetsHeading = useId();
  return (
    <section
      className="panel-grid"
      {...screenRoot({ label: uiText(language, "screens.overview") })}
    >
      <article className="panel">
        <PanelHeader id={hotspotsHeading} title={uiText(language, "overview.hotspots")}>
          <span>{hotspots.length}</span>
        </PanelHeader>
        <ScrollRegion className="stack-list" labelledBy={hotspotsHeading}>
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
        </ScrollRegion>
      </article>
      <article className="panel">
        <PanelHeader id={targetsHeading} title={uiText(language, "overview.targets")}>
          <span>{targets.length}</span>
        </PanelHeader>
        <ScrollRegion className="stack-list" labelledBy={targetsHeading}>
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
        </ScrollRegion>
      </article>
    </section>
  );
}
