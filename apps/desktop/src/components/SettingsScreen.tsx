import { LANGUAGE_OPTIONS, normalizeLanguage, translateBackendText, uiText } from "../lib/texts";
import type { AppSettings, UpdateInfo } from "../types/commands";
import { PanelHeader } from "./Panel";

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
  return (
    <section className="panel">
      <PanelHeader title={uiText(language, "settings.title")}>
        <span>{uiText(language, "settings.subtitle")}</span>
      </PanelHeader>
      {/* The form scrolls under its header, above its buttons: it is taller than the window
          leaves it in some languages, the more so with release notes. */}
      <div className="settings-form">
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
          <label className="field">
            <span>{uiText(language, "settings.language")}</span>
            <select
              className="field__select"
              value={normalizeLanguage(settings.language)}
              onChange={(event) =>
                onEdit({ language: event.target.value, followSystemLanguage: false })
              }
            >
              {LANGUAGE_OPTIONS.map((option) => (
                <option key={option.code} value={option.code}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>{uiText(language, "settings.retention")}</span>
            {/* min and max only hint: the native side decides what it accepts. */}
            <input
              type="number"
              min={1}
              max={90}
              value={settings.quarantineRetentionDays}
              onChange={(event) => {
                // A number still being typed ("1.") reads as empty too; only a cleared field
                // is 14.
                if (event.target.validity.badInput) return;
                onEdit({
                  quarantineRetentionDays:
                    event.target.value === "" ? DEFAULT_RETENTION_DAYS : Number(event.target.value),
                });
              }}
            />
          </label>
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
      </div>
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
