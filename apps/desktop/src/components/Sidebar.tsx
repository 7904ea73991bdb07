import { Fragment } from "react";

import { statusParts } from "../lib/statusParts";
import { uiText } from "../lib/texts";
import { SCREENS, type ScreenId } from "./screens";

interface SidebarProps {
  active: ScreenId;
  onSelect: (screen: ScreenId) => void;
  subtitle: string;
  language: string;
}

export function Sidebar({ active, onSelect, subtitle, language }: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="brand-block">
        <div className="brand-block__chip">{uiText(language, "brand.chip")}</div>
        <h1>Vantrel</h1>
        {/* A name or a native message in the line keeps its own direction: a path stays a path
            in an Arabic sentence. */}
        <p dir="auto">
          {statusParts(subtitle).map((part, index) => (
            <Fragment key={index}>{part.value ? <bdi>{part.text}</bdi> : part.text}</Fragment>
          ))}
        </p>
      </div>
      <nav className="sidebar__nav">
        {SCREENS.map((screen) => (
          <button
            key={screen.id}
            type="button"
            className={screen.id === active ? "sidebar__link is-active" : "sidebar__link"}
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
