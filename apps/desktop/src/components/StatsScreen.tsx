import { formatBytes, formatDay, uiText } from "../lib/texts";
import type { UsageStats } from "../types/commands";
import { MetricCard } from "./MetricCard";
import { PanelHeader } from "./Panel";

export function StatsScreen({ stats, language }: { stats: UsageStats | null; language: string }) {
  const text = (key: Parameters<typeof uiText>[1]) => uiText(language, key);
  return (
    <section className="panel">
      <PanelHeader title={text("stats.title")}>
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
      <div className="stats-table">
        <div className="stats-table__head">
          <span>{text("stats.day")}</span>
          <span>{text("stats.appOpen")}</span>
          <span>{text("stats.scan")}</span>
          <span>{text("stats.execute")}</span>
          <span>{text("stats.restore")}</span>
          <span>{text("stats.reclaimed")}</span>
        </div>
        {stats?.last14Days.map((day) => (
          <div key={day.day} className="stats-table__row">
            <span>{formatDay(language, day.day)}</span>
            <span>{day.appOpen}</span>
            <span>{day.scanCompleted}</span>
            <span>{day.planExecuted}</span>
            <span>{day.recoveryRestored}</span>
            <span dir="auto">{formatBytes(day.reclaimedBytes)}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
