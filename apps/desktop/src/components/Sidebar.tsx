import { Fragment, useLayoutEffect, useRef, useState } from "react";

import { statusParts } from "../lib/statusParts";
import { uiText } from "../lib/texts";
import { SCREENS, type ScreenId } from "./screens";

interface SidebarProps {
  active: ScreenId;
  onSelect: (screen: ScreenId) => void;
  subtitle: string;
  // The subtitle tells of a failure.
  failed: boolean;
  language: string;
}

export function Sidebar({ active, onSelect, subtitle, failed, language }: SidebarProps) {
  // A long line (an error with a path) scrolls in its box: the keyboard reaches it then.
  const line = useRef<HTMLParagraphElement>(null);
  const [lineScrolls, setLineScrolls] = useState(false);
  useLayoutEffect(() => {
    const box = line.current;
    if (box) setLineScrolls(box.scrollHeight > box.clientHeight);
  });

  // A name or a native message in the line keeps its own direction: a path stays a path in an
  // Arabic sentence.
  const text = statusParts(subtitle).map((part, index) => (
    <Fragment key={index}>{part.value ? <bdi>{part.text}</bdi> : part.text}</Fragment>
  ));
  return (
    <aside className="sidebar">
      <div className="brand-block">
        <div className="brand-block__chip">{uiText(language, "brand.chip")}</div>
        <h1>Vantrel</h1>
        {/* Both are always there, one of them empty, for a screen reader says what changes in a
            live region that it knows already: every step of a flow politely, a failure at once. */}
        <p ref={line} dir="auto" tabIndex={lineScrolls ? 0 : undefined}>
          <span role="status">{!failed && text}</span>
          <span role="alert">{failed && text}</span>
        </p>
      </div>
      <nav className="sidebar__nav">
        {SCREENS.map((screen) => (
          <button
            key={screen.id}
            type="button"
            className={screen.id === active ? "sidebar__link is-active" : "sidebar__link"}
            aria-current={screen.id === active ? "page" : undefined}
            onClick={() => onSelect(screen.id)}
          >
            {uiText(language, screen.labelKey)}
          </button>
        ))}
      </nav>
      <div className="sidebar__footer">
        <p>{uiText(language, "brand.footer")}</p>
      </div>
    </aside>
  );
}
