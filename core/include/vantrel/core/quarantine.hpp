#pragma once

// Moving the selected items of a plan into a quarantine folder of their own
// run, and moving one back. Nothing is copied or deleted: every move is one
// rename that never replaces an entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/intent_journal.hpp"
#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/core/run_folders.hpp"

namespace vantrel {

// The name of the quarantine in the data folder.
inline constexpr std::string_view quarantine_name = "quarantine";

// The data folder's quarantine; creates nothing.
std::filesystem::path quarantine_root(const data_folder_handle& data);

// The quarantine root as runs, restores and the start all reach it:
// "quarantine" in the data folder that the start opened and judged, not
// followed when it is a link (ELOOP). With `create`, made where it is missing,
// open to its owner alone (mode 0700).
using opened_quarantine = tl::expected<quarantine_folder, std::error_code>;
opened_quarantine open_quarantine_root(const data_folder_handle& data, bool create);

// Whether anything, a dangling link included, is at the quarantined place of
// `item` (in the quarantine of `data`), and at its original place, each reached as a restore
// reaches it (through folder handles, so a path longer than the system takes in one text is told
// too). An error when it cannot be told.
using presence = tl::expected<bool, std::error_code>;
presence in_quarantine(const RecoveryItem& item, const data_folder_handle& data);
presence at_original_place(const RecoveryItem& item, std::span<const std::string> roots);

// renameat2 with RENAME_NOREPLACE between two folders given by handle: fails
// with EEXIST rather than replace, and with EXDEV for another file system.
std::error_code rename_no_replace(int from_folder, const std::string& from_name, int to_folder,
                                  const std::string& to_name);

// The one way items move; tests pass their own to make a move fail.
using rename_function =
    std::function<std::error_code(int, const std::string&, int, const std::string&)>;

// Where a plan's items may be moved from. The plan comes back from the page,
// so its paths are checked before the run, and each one's way again at the
// moment of its move.
struct move_limits {
  // The folders a scan may walk, taken as the system resolves them. An item
  // moves only from at or below one of them, reached from there through
  // folders that are not links at the moment of its move.
  std::vector<std::string> roots;
  // Why an item below a root may still not move; empty when it may.
  std::function<std::string(std::string_view path)> refusal;
};

// The cause given for an item that lies below none of the roots.
inline constexpr std::string_view outside_walked_folders = "Not in a folder that a scan may walk";

// The summary of a run that moved `moved` items, in `language`.
std::string run_summary(std::string_view language, std::uint64_t moved);

// Moves each selected quarantine item (all of them when `selected_ids` is
// absent) into quarantine_root(data)/<run id>/<item id>-<name>, each from a
// folder handle that `limits` allow, into the run folder (made with mode 0700)
// reached from the data folder `data` without following a link. An item that is not a quarantine
// item, no longer exists, cannot be moved or has a path text that may name another entry (one
// holding U+FFFD or NUL) is listed in `skipped`, with the reason, the
// platform's error text where the system gave one, at the same place in
// `skippedCauses`; the run goes on. Fails before anything moves when the run
// folder or its intent journal cannot be made, when another program holds the
// quarantine root past quarantine_lock_wait, or when an expiry
// `retention_days` ahead cannot be represented.
//
// Before the first rename the run's intent journal is on disk; it comes back
// held in `journal` (not held when nothing was to move), and the caller
// removes it once the result's records are stored.
result<ExecutionResult> execute_cleanup_plan(const Plan& plan, ScanMode mode,
                                             std::uint32_t retention_days,
                                             std::optional<std::vector<std::string>> selected_ids,
                                             std::string_view language,
                                             const data_folder_handle& data,
                                             const move_limits& limits, intent_journal& journal,
                                             const rename_function& rename = rename_no_replace);

// Moves a quarantined item back to its original path, recreating missing
// parent folders, and returns it with `restoredAt` set. Refuses an item
// already restored, one whose paths the system cannot take, a quarantined
// entry that is gone and an original path that is taken, in that order. The
// original place is reached as anchor_for_restore says: below a root, spelled
// as today or another way, no link is passed; below no root, only links and
// folders of the system or this user are, and the answer names one of anyone
// else that stops it. Missing folders are made the same way. The quarantined
// entry is taken only from today's quarantine, that of `data`, by the
// run folder and entry name that end its recorded place, through no link:
// never from where the rest of that text leads, and a record whose place is
// not an entry of a run folder of a quarantine is refused.
result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  std::span<const std::string> roots,
                                  const data_folder_handle& data,
                                  const rename_function& rename = rename_no_replace);

// The same, announced: before the rename an intent journal holding the
// restored record is on disk, in the quarantine root of `data`, and it comes
// back held in `journal` for the caller to remove once that record is stored.
// A failed move removes it.
result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  std::span<const std::string> roots,
                                  const data_folder_handle& data, intent_journal& journal,
                                  const rename_function& rename = rename_no_replace);

// Undoes a restore whose record could not be stored: the item goes back to
// its place in quarantine, both ways checked as the restore checked them.
std::error_code return_to_quarantine(const RecoveryItem& item, std::span<const std::string> roots,
                                     const data_folder_handle& data);

}  // namespace vantrel
