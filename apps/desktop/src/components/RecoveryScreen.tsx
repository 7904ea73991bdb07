import { formatBytes, uiText } from "../lib/texts";
import type { RecoveryItem } from "../types/commands";
import { PanelHeader, StackRow } from "./Panel";

interface RecoveryScreenProps {
  items: readonly RecoveryItem[];
  busy: boolean;
  language: string;
  onRestore: (item: RecoveryItem) => void;
}

export function RecoveryScreen({ items, busy, language, onRestore }: RecoveryScreenProps) {
  return (
    <section className="panel">
      <PanelHeader title={uiText(language, "recovery.title")}>
        <span>{items.length}</span>
      </PanelHeader>
      <div className="stack-list">
        {items.map((item) => {
          const restored = item.restoredAt != null;
          return (
            <StackRow
              key={item.id}
              className="stack-list__row stack-list__row--recovery"
              title={item.displayName}
              detail={item.originalPath}
              files="both"
            >
              <div className="recovery-actions">
                <span dir="auto">
                  {restored ? uiText(language, "recovery.restored") : formatBytes(item.sizeBytes)}
                </span>
                <button
                  type="button"
                  className="button button--ghost"
                  disabled={busy || restored || !item.restorable}
                  onClick={() => onRestore(item)}
                >
                  {uiText(language, "recovery.restore")}
                </button>
              </div>
            </StackRow>
          );
        })}
      </div>
    </section>
  );
}
