import { useId, type Ref } from "react";

import { formatBytes, uiText } from "../lib/texts";
import type { RecoveryItem } from "../types/commands";
import { PanelHeader, ScrollRegion, StackRow } from "./Panel";
import { screenRoot } from "./screens";

interface RecoveryScreenProps {
  items: readonly RecoveryItem[];
  busy: boolean;
  language: string;
  onRestore: (item: RecoveryItem) => void;
  listRef?: Ref<HTMLDivElement>;
  // Called with each item's restore button as it is shown, and with null when it goes.
  buttonRef?: (id: string, button: HTMLButtonElement | null) => void;
}

export function RecoveryScreen(props: RecoveryScreenProps) {
  const { items, busy, language, onRestore, buttonRef } = props;
  const heading = useId();
  return (
    <section className="panel" {...screenRoot({ labelledBy: heading })}>
      <PanelHeader id={heading} title={uiText(language, "recovery.title")}>
        <span>{items.length}</span>
      </PanelHeader>
      <ScrollRegion ref={props.listRef} className="stack-list" labelledBy={heading}>
        {items.map((item, index) => {
          const restored = item.restoredAt != null;
          const pathId = `${heading}-${index}`;
          const name = item.displayName;
          return (
            <StackRow
              key={item.id}
              className="stack-list__row stack-list__row--recovery"
              title={name}
              detail={item.originalPath}
              files="both"
              detailId={pathId}
            >
              <div className="recovery-actions">
                <span dir="auto">
                  {restored ? uiText(language, "recovery.restored") : formatBytes(item.sizeBytes)}
                </span>
                {/* Each button says which item it restores, and where it lay. */}
                <button
                  ref={(button) => {
                    buttonRef?.(item.id, button);
                  }}
                  type="button"
                  className="button button--ghost"
                  disabled={busy || restored || !item.restorable}
                  aria-label={uiText(language, "recovery.restoreItem", { name })}
                  aria-describedby={pathId}
                  onClick={() => onRestore(item)}
                >
                  {uiText(language, "recovery.restore")}
                </button>
              </div>
            </StackRow>
          );
        })}
      </ScrollRegion>
    </section>
  );
}
