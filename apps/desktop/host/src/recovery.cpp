#include "recovery.hpp"

#include <algorithm>

#include "movable_paths.hpp"
#include "vantrel/core/intent_journal.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/run_folders.hpp"

namespace vantrel {

namespace {

// A run killed before its records were all stored: each journal item that
// has a record keeps it; one found in quarantine without a record was moved
// and is settled; any other was never moved.
result<settled_run> settle_left_run(const Store& store, const journal_content& content,
                                    std::string_view language, std::span<const std::string> roots) {
  auto row = store.find_run(content.run->id);
  if (!row) return tl::make_unexpected(row.error());
  std::vector<RecoveryItem> recorded;
  std::vector<RecoveryItem> unrecorded;
  for (const auto& item : content.items) {
    auto stored = store.find_recovery_item(item.id);
    if (!stored) return tl::make_unexpected(stored.error());
    if (*stored) {
      recorded.push_back(std::move(**stored));
      continue;
    }
    auto moved = in_quarantine(item, *store.data);
    if (!moved) return fail(moved.error().message());
    if (*moved) unrecorded.push_back(item);
  }
  return settle_run(store, *content.run, recorded, unrecorded, *row, language, roots);
}

// A restore killed after its move and before its record was stored. The
// stored record, not the journal, says where the item was and belongs; the
// journal gives the moment the restore began. Both places are looked at as
// the restore reached them; one that cannot be told keeps the journal.
result<void> settle_left_restore(const Store& store, const RecoveryItem& restored,
                                 std::span<const std::string> roots) {
  auto stored = store.find_recovery_item(restored.id);
  if (!stored) return tl::make_unexpected(stored.error());
  if (!*stored || (*stored)->restoredAt) return {};
  RecoveryItem item = **stored;
  const auto still_moved = in_quarantine(item, *store.data);
  if (!still_moved) return fail(still_moved.error().message());
  const auto back = at_original_place(item, roots);
  if (!back) return fail(back.error().message());
  if (*still_moved || !*back) return {};
  item.restoredAt = restored.restoredAt;
  return store.upsert_recovery_item(item);
}

void name_unremoved(std::span<const unremoved_folder> unremoved, std::ostream& problems) {
  for (const auto& folder : unremoved) {
    problems << "An empty quarantine folder stays at " << path_text(folder.path.native()) << ": "
             << folder.reason << '\n';
  }
}

std::string unsettled(const settled_run& settled) {
  std::string reason;
  if (!settled.left.empty()) {
    reason = std::to_string(settled.left.size())
             + " moved item(s) could be neither moved back nor recorded";
  }
  if (settled.row_failure) {
    reason += (reason.empty() ? "" : "; ") + std::string("the run could not be stored: ")
              + settled.row_failure->message;
  }
  return reason;
}

}  // namespace

settled_run settle_run(const Store& store, ExecutionRun run,
                       const std::vector<RecoveryItem>& recorded,
                       const std::vector<RecoveryItem>& unrecorded,
                       const std::optional<ExecutionRun>& stored_row, std::string_view language,
                       std::span<const std::string> roots) {
  settled_run settled;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  auto stayed = [&](const RecoveryItem& item) {
    ++count;
    bytes += item.sizeBytes;
  };
  for (const auto& item : recorded) stayed(item);
  for (auto item = unrecorded.rbegin(); item != unrecorded.rend(); ++item) {
    if (restore_item(*item, language, roots, *store.data)) {
      ++settled.moved_back;
      continue;
    }
    stayed(*item);
    if (store.upsert_recovery_item(*item)) {
      ++settled.recorded;
    } else {
      settled.left.push_back(item->quarantinePath);
    }
  }
  std::reverse(settled.left.begin(), settled.left.end());  // named in plan order

  run.itemCount = count;
  run.reclaimedBytes = bytes;
  run.summary = run_summary(language, count);
  if (stored_row ? *stored_row != run : count > 0) {
    if (auto saved = store.save_run(run); !saved) settled.row_failure = saved.error();
  }
  return settled;
}

void remove_run_folder_if_empty(const data_folder_handle& data, std::string_view run_id,
                                std::ostream& problems) {
  if (auto unremoved = remove_empty_run_folder(data, run_id)) {
    name_unremoved(std::span(&*unremoved, 1), problems);
  }
}

void recover_interrupted_moves(const Store& store, std::string_view language,
                               std::ostream& problems) {
  // Reached as the moves reach it: a link at quarantine/ is not followed, and
  // nothing where it leads is read or removed.
  const auto root = open_quarantine_root(*store.data, false);
  if (!root) {
    if (root.error() != std::errc::no_such_file_or_directory) {
      problems << "The quarantine folder " << path_text(quarantine_root(*store.data).native())
               << " was left as it is: " << root.error().message() << '\n';
    }
    return;
  }
  close_quarantine_to_others(*root);
  // Only while no run or restore is writing its journal or making its folder;
  // otherwise the next start looks again.
  if (const auto sweeping = quarantine_lock::exclusive_if_free(root->folder); sweeping.held()) {
    for (const auto& unremoved : remove_unfinished_journals(*root)) {
      problems << "An unfinished journal stays at " << path_text(unremoved.path.native()) << ": "
               << unremoved.reason << '\n';
    }
    // A folder without a journal that holds nothing: its process ended before
    // the journal was written, or its run moved nothing (each item skipped or
    // moved back). One whose items were all restored stays, as a restore
    // leaves it.
    name_unremoved(remove_empty_run_folders(*root,
                                            [&](std::string_view run_id) {
                                              auto row = store.find_run(run_id);
                                              return row && (!*row || (*row)->itemCount == 0);
                                            }),
                   problems);
  }
  auto journals = find_left_journals(*root);
  if (journals.empty()) return;
  const movable_paths movable(language, *store.data);
  for (auto& left : journals) {
    std::string reason;
    if (!left.content) {
      reason = left.content.error().message;
    } else if (left.content->run) {
      auto settled = settle_left_run(store, *left.content, language, movable.roots());
      reason = settled ? unsettled(*settled) : settled.error().message;
    } else if (auto marked =
                   settle_left_restore(store, left.content->items.front(), movable.roots());
               !marked) {
      reason = marked.error().message;
    }
    if (reason.empty()) {
      auto removed = left.journal.remove();
      if (removed) {
        if (left.content->run) {
          remove_run_folder_if_empty(*store.data, left.path.parent_path().filename().string(),
                                     problems);
        }
        continue;
      }
      reason = removed.error().message;
    }
    problems << "An interrupted move was left as it is; its journal stays at "
             << path_text(left.path.native()) << ": " << reason << '\n';
  }
}

}  // namespace vantrel
