import type { ReactNode } from "react";

// The heading row of a panel: its title and, at the other end, a count, a subtitle or controls.
export function PanelHeader({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="panel__header">
      <h3>{title}</h3>
      {children}
    </div>
  );
}

interface StackRowProps {
  className?: string;
  title: string;
  detail: string;
  // Which lines show a file's name or path, which break otherwise than prose (`file-text`).
  files?: "title" | "detail" | "both";
  children: ReactNode;
}

// One row of a `stack-list`: a title over a detail line, and the row's figure or actions.
export function StackRow({
  className = "stack-list__row",
  title,
  detail,
  files,
  children,
}: StackRowProps) {
  const fileText = (line: "title" | "detail") =>
    files === line || files === "both" ? "file-text" : undefined;
  return (
    <div className={className}>
      <div>
        <strong className={fileText("title")} dir="auto">
          {title}
        </strong>
        <p className={fileText("detail")} dir="auto">
          {detail}
        </p>
      </div>
      {children}
    </div>
  );
}
