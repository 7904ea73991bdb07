import { useId } from "react";

import { formatBytes, formatDay, uiText, type UiKey } from "../lib/texts";
import type { UsageStats } from "../types/commands";
import { MetricCard } from "./MetricCard";
import { PanelHeader, ScrollRegion } from "./Panel";
import { screenRoot } from "./screens";

const HEADINGS = [
  "stats.day",
  "stats.appOpen",
  "stats.scan",
  "stats.execute",
  "stats.restore",
  "stats.reclaimed",
] as const satisfies readonly UiKey[];

export function StatsScreen({ stats, language }: { stats: UsageStats | null; language: string }) {
  const text = (key: UiKey) => uiText(language, key);
  const heading = useId();
  return (
    <section className="panel" {...screenRoot({ labelledBy: heading })}>
      <PanelHeader id={heading} title={text("stats.title")}>
        <span>{text("stats.subtitle")}</span>
      </PanelHeader>
      <div className="metrics-grid">
        <MetricCard
          label={text("stats.totalScans")}
          value={String(stats?.totalScans ?? 0)}
          hint={text("stats.scan")}
          tone="gold"
        />
        <MetricCard
          label={text("stats.totalExecutions")}
          value={String(stats?.totalExecutions ?? 0)}
          hint={text("stats.execute")}
          tone="mint"
        />
        <MetricCard
          label={text("stats.totalRestores")}
          value={String(stats?.totalRestores ?? 0)}
          hint={text("stats.restore")}
          tone="blue"
        />
        <MetricCard
          label={text("stats.totalReclaimed")}
          value={formatBytes(stats?.totalReclaimedBytes ?? 0)}
          hint={text("stats.reclaimed")}
          tone="slate"
        />
      </div>
      {/* A table to a screen reader, laid out as a grid of rows: each figure is read with its
          day and its column's heading. */}
      <ScrollRegion className="stats-table" role="table" labelledBy={heading}>
        <div className="stats-table__head" role="row">
          {HEADINGS.map((key) => (
            <span key={key} role="columnheader">
              {text(key)}
            </span>
          ))}
        </div>
        {stats?.last14Days.map((day) => (
          <div key={day.day} className="stats-table__row" role="row">
            <span role="rowheader">{formatDay(language, day.day)}</span>
            <span role="cell">{day.appOpen}</span>
            <span role="cell">{day.scanCompleted}</span>
            <span role="cell">{day.planExecuted}</span>
            <span role="cell">{day.recoveryRestored}</span>
            <span role="cell" dir="auto">
              {formatBytes(day.reclaimedBytes)}
            </span>
          </div>
        ))}
      </ScrollRegion>
    </section>
  );
}
