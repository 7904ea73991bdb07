#pragma once

// Moving the selected items of a plan into a quarantine folder of their own
// run, and moving one back. Nothing is copied or deleted: every move is one
// rename that never replaces an entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vantrel/core/intent_journal.hpp"
#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"

namespace vantrel {

// The data folder's "quarantine"; creates nothing.
std::filesystem::path quarantine_root();

// Whether anything is at `path`, a dangling link included: a restore asks
// this of both its ends.
bool entry_present(const std::filesystem::path& path);

// renameat2 with RENAME_NOREPLACE: fails with EEXIST rather than replace, and
// with EXDEV for another file system.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// The one way items move; tests pass their own to make a move fail.
using rename_function =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

// The summary of a run that moved `moved` items, in `language`.
std::string run_summary(std::string_view language, std::uint64_t moved);

// Moves each selected quarantine item (all of them when `selected_ids` is
// absent) into quarantine_root()/<run id>/<item id>-<name>. An item that is not
// a quarantine item, no longer exists, cannot be moved or has a path text that
// may name another entry (one holding U+FFFD) is listed in `skipped`, and the
// run goes on. Fails before anything moves when the run folder or its intent
// journal cannot be made or when an expiry `retention_days` ahead cannot be
// represented.
//
// Before the first rename the run's intent journal is on disk; it comes back
// held in `journal` (not held when nothing was to move), and the caller
// removes it once the result's records are stored.
result<ExecutionResult> execute_cleanup_plan(const Plan& plan, ScanMode mode,
                                             std::uint32_t retention_days,
                                             std::optional<std::vector<std::string>> selected_ids,
                                             std::string_view language, intent_journal& journal,
                                             const rename_function& rename = rename_no_replace);

// Moves a quarantined item back to its original path, recreating missing
// parent folders, and returns it with `restoredAt` set. Refuses an item
// already restored, a quarantined entry that is gone and an original path that
// is taken, in that order.
result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  const rename_function& rename = rename_no_replace);

// The same, announced: before the rename an intent journal holding the
// restored record is on disk, and it comes back held in `journal` for the
// caller to remove once that record is stored. A failed move removes it.
result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  intent_journal& journal,
                                  const rename_function& rename = rename_no_replace);

}  // namespace vantrel
