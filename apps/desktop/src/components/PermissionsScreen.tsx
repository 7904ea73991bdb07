import { useId } from "react";

import { translateBackendText, uiText } from "../lib/texts";
import type { PermissionStatus } from "../types/commands";
import { PanelHeader } from "./Panel";
import { screenRoot } from "./screens";

interface PermissionsScreenProps {
  permissions: PermissionStatus | null;
  language: string;
}

export function PermissionsScreen({ permissions, language }: PermissionsScreenProps) {
  const cards = [
    {
      heading: uiText(language, "permissions.standard"),
      text: uiText(
        language,
        permissions?.standardGranted ? "permissions.granted" : "permissions.unavailable",
      ),
    },
    {
      heading: uiText(language, "permissions.elevated"),
      text: uiText(
        language,
        permissions?.elevatedAvailable ? "permissions.available" : "permissions.unavailable",
      ),
    },
    {
      heading: uiText(language, "permissions.admin"),
      text: uiText(
        language,
        permissions?.adminAvailable ? "permissions.available" : "permissions.unavailable",
      ),
    },
  ];
  const heading = useId();
  return (
    <section className="panel" {...screenRoot({ labelledBy: heading })}>
      <PanelHeader id={heading} title={uiText(language, "permissions.title")}>
        <span>{uiText(language, "permissions.subtitle")}</span>
      </PanelHeader>
      <div className="permission-grid">
        {cards.map((card) => (
          <div key={card.heading} className="permission-card">
            <h4>{card.heading}</h4>
            <p>{card.text}</p>
          </div>
        ))}
      </div>
      <div className="note-box">
        {permissions?.notes.map((note, index) => (
          <p key={index} dir="auto">
            {translateBackendText(language, note)}
          </p>
        ))}
      </div>
    </section>
  );
}
