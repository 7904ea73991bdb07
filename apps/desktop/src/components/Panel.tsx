import type { ReactNode, Ref } from "react";

import { FileText } from "./FileText";

// The heading row of a panel: its title and, at the other end, a count, a subtitle or controls.
// `id` is the heading's, for what the heading names (the panel's list).
export function PanelHeader({
  id,
  title,
  children,
}: {
  id?: string;
  title: string;
  children: ReactNode;
}) {
  return (
    <div className="panel__header">
      <h3 id={id}>{title}</h3>
      {children}
    </div>
  );
}

interface ScrollRegionProps {
  className: string;
  // The id of the heading that names the region: a screen reader says it on arrival.
  labelledBy: string;
  role?: "region" | "table";
  ref?: Ref<HTMLDivElement>;
  children: ReactNode;
}

// What scrolls inside its panel. It is a stop of the keyboard of its own, so that the arrows,
// Page Up and Down, Home and End scroll it even where it holds nothing else to focus (a plan, the
// history) or where its last rows hold nothing to focus (a finding that the plan left out).
export function ScrollRegion({ role = "region", ...props }: ScrollRegionProps) {
  return (
    <div
      ref={props.ref}
      className={props.className}
      role={role}
      tabIndex={0}
      aria-labelledby={props.labelledBy}
    >
      {props.children}
    </div>
  );
}

interface StackRowProps {
  className?: string;
  title: string;
  detail: string;
  // Which lines show a file's name or path, which break otherwise than prose (`file-text`).
  files?: "title" | "detail" | "both";
  // The detail line's id, for a control of the row that it describes.
  detailId?: string;
  children: ReactNode;
}

// One row of a `stack-list`: a title over a detail line, and the row's figure or actions.
export function StackRow({
  className = "stack-list__row",
  title,
  detail,
  files,
  detailId,
  children,
}: StackRowProps) {
  const isFile = (line: "title" | "detail") => files === line || files === "both";
  const fileText = (line: "title" | "detail") => (isFile(line) ? "file-text" : undefined);
  const shown = (line: "title" | "detail", text: string) =>
    isFile(line) ? <FileText text={text} /> : text;
  return (
    <div className={className}>
      <div>
        <strong className={fileText("title")} dir="auto">
          {shown("title", title)}
        </strong>
        <p id={detailId} className={fileText("detail")} dir="auto">
          {shown("detail", detail)}
        </p>
      </div>
      {children}
    </div>
  );
}
