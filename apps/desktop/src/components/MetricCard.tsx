export type MetricTone = "gold" | "mint" | "blue" | "slate";

interface MetricCardProps {
  label: string;
  value: string;
  hint: string;
  tone?: MetricTone;
}

export function MetricCard({ label, value, hint, tone = "slate" }: MetricCardProps) {
  return (
    <article className={`metric-card metric-card--${tone}`}>
      <p className="metric-card__label">{label}</p>
      <strong className="metric-card__value" dir="auto">
        {value}
      </strong>
      <p className="metric-card__hint">{hint}</p>
    </article>
  );
}
