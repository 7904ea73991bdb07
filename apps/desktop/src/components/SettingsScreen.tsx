import { useId, useRef, useState } from "react";

import { LANGUAGE_OPTIONS, normalizeLanguage, translateBackendText, uiText } from "../lib/texts";
import type { AppSettings, UpdateInfo } from "../types/commands";
import { PanelHeader, ScrollRegion } from "./Panel";
import { screenRoot } from "./screens";

// Shown while no update information is held (its start-up check failed).
const OWN_VERSION = "1.0.1";
const DEFAULT_RETENTION_DAYS = 14;

interface SettingsScreenProps {
  settings: AppSettings;
  updateInfo: UpdateInfo | null;
  busy: boolean;
  language: string;
  onEdit: (changes: Partial<AppSettings>) => void;
  onCheckUpdates: () => void;
  onSave: () => void;
}

type Flag = "safeModeOnly" | "includeHiddenRoots" | "preferDemoData";

export function SettingsScreen(props: SettingsScreenProps) {
  const { settings, updateInfo, language, onEdit } = props;
  const toggles: { key: Flag; label: string }[] = [
    { key: "safeModeOnly", label: uiText(language, "settings.safeMode") },
    { key: "includeHiddenRoots", label: uiText(language, "settings.hiddenRoots") },
    { key: "preferDemoData", label: uiText(language, "settings.demoMode") },
  ];
  const latest = updateInfo?.latestVersion;
  const notes = updateInfo?.notes ?? [];
  const releaseUrl = updateInfo?.releaseUrl ?? "";
  const heading = useId();
  const languageField = useId();
  const retentionField = useId();
  return (
    <section className="panel" {...screenRoot({ labelledBy: heading })}>
      <PanelHeader id={heading} title={uiText(language, "settings.title")}>
        <span>{uiText(language, "settings.subtitle")}</span>
      </PanelHeader>
      {/* The form scrolls under its header, above its buttons: it is taller than the window
          leaves it in some languages, the more so with release notes. */}
      <ScrollRegion className="settings-form" labelledBy={heading}>
        <div className="settings-grid">
          {toggles.map(({ key, label }) => (
            <label key={key} className="toggle">
              <input
                type="checkbox"
                checked={settings[key]}
                onChange={(event) => onEdit({ [key]: event.target.checked })}
              />
              <span>{label}</span>
            </label>
          ))}
          {/* Each field is named by its label's words alone: a label around the field would name
              it by its whole content, the field's value included. */}
          <div className="field">
            <label htmlFor={languageField}>{uiText(language, "settings.language")}</label>
            <LanguageSelect
              id={languageField}
              language={normalizeLanguage(settings.language)}
              onChoose={(code) => onEdit({ language: code, followSystemLanguage: false })}
            />
          </div>
          <div className="field">
            <label htmlFor={retentionField}>{uiText(language, "settings.retention")}</label>
            <RetentionField
              id={retentionField}
              days={settings.quarantineRetentionDays}
              onDays={(days) => onEdit({ quarantineRetentionDays: days })}
            />
          </div>
        </div>
        <div className="permission-grid">
          <div className="permission-card">
            <h4>{uiText(language, "settings.version")}</h4>
            <p dir="auto">{updateInfo ? updateInfo.currentVersion : OWN_VERSION}</p>
          </div>
          <div className="permission-card">
            <h4>{uiText(language, "settings.checkUpdates")}</h4>
            <p dir="auto">
              {latest
                ? `${latest}${updateInfo?.available ? " ↑" : ""}`
                : uiText(language, "settings.noRelease")}
            </p>
          </div>
        </div>
        {(notes.length > 0 || releaseUrl) && (
          <div className="note-box">
            {notes.map((note, index) => (
              <p key={index} dir="auto">
                {translateBackendText(language, note)}
              </p>
            ))}
            {releaseUrl && (
              <p dir="auto">
                {/* A new-window link: the window hands it to the system browser and stays on
                    the page. */}
                <a href={releaseUrl} target="_blank" rel="noreferrer">
                  {releaseUrl}
                </a>
              </p>
            )}
          </div>
        )}
      </ScrollRegion>
      <div className="hero-panel__actions">
        <button
          type="button"
          className="button button--secondary"
          disabled={props.busy}
          onClick={props.onCheckUpdates}
        >
          {uiText(language, "settings.checkUpdates")}
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={props.busy}
          onClick={props.onSave}
        >
          {uiText(language, "settings.save")}
        </button>
      </div>
    </section>
  );
}

// Keys that move the value of a closed select by one or more options, a letter by the option that
// it begins.
function movesSelect(key: string): boolean {
  return (
    key.startsWith("Arrow") ||
    key.startsWith("Page") ||
    key === "Home" ||
    key === "End" ||
    (key.length === 1 && key !== " ")
  );
}

// The language is applied when it is chosen: from the select's pop-up, by Enter, or by leaving the
// select. The keys that move a closed select's value only move it, and Escape takes it back:
// applying each language passed on the way would switch every text of the page and, through
// Arabic, its direction under the user's hands, and a screen reader would read it all anew. Enter
// only applies: WebKit would also open the pop-up on it, over a page that the language just
// switched (Space opens it).
function LanguageSelect(props: { id: string; language: string; onChoose: (code: string) => void }) {
  const { language, onChoose } = props;
  // The value that the keys moved to, as shown. What the select shows is what Enter or leaving
  // applies, read from the select itself: WebKit tells of no change back to the value of its last
  // change, as when the keys move again to where they were before Escape.
  const [moved, setMoved] = useState<string | null>(null);
  // A key that moves the value is down: the change it makes is not a choice.
  const moving = useRef(false);
  const choose = (code: string) => {
    setMoved(null);
    if (code !== language) onChoose(code);
  };
  return (
    <select
      className="field__select"
      id={props.id}
      value={moved ?? language}
      onKeyDown={(event) => {
        if (movesSelect(event.key)) {
          moving.current = true;
        } else if (event.key === "Enter") {
          event.preventDefault();
          choose(event.currentTarget.value);
        } else if (event.key === "Escape") {
          event.currentTarget.value = language;
          setMoved(null);
        }
      }}
      onKeyUp={() => {
        moving.current = false;
      }}
      onChange={(event) => {
        if (moving.current) setMoved(event.target.value);
        else choose(event.target.value);
        moving.current = false;
      }}
      onBlur={(event) => choose(event.currentTarget.value)}
    >
      {LANGUAGE_OPTIONS.map((option) => (
        // Each name in its own language, for a screen reader's voice.
        <option key={option.code} value={option.code} lang={option.code}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

function retentionOf(text: string): number {
  return text === "" ? DEFAULT_RETENTION_DAYS : Number(text);
}

// The days as typed: the field may be empty while the user types, and the settings then hold the
// 14 days that an empty field gives; it shows them once the user leaves it. What was typed stays
// shown only while the settings hold what it gives, so days that a reload brings show at once.
function RetentionField(props: { id: string; days: number; onDays: (days: number) => void }) {
  const { days, onDays } = props;
  const [typed, setTyped] = useState<string | null>(null);
  return (
    // min and max only hint: the native side decides what it accepts.
    <input
      type="number"
      id={props.id}
      min={1}
      max={90}
      value={typed !== null && retentionOf(typed) === days ? typed : days}
      onChange={(event) => {
        // A number still being typed ("1.") reads as empty, and changes nothing yet.
        if (event.target.validity.badInput) return;
        setTyped(event.target.value);
        onDays(retentionOf(event.target.value));
      }}
      onBlur={() => setTyped(null)}
    />
  );
}
