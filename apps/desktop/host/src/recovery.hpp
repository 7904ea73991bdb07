#pragma once

// Bringing the records and the disk back into agreement when moves happened
// that the store does not tell: after a failed store, and at start for the
// journals that ended processes left behind.

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/store/store.hpp"

namespace vantrel {

// What became of a run's moved items that had no stored record, and of its row.
struct settled_run {
  std::size_t moved_back = 0;        // back at their original places
  std::size_t recorded = 0;          // their places were taken; now recorded in quarantine
  std::vector<std::string> left;     // neither: still in quarantine without a record
  std::optional<error> row_failure;  // the run's row could not be written

  bool done() const { return left.empty() && !row_failure; }
};

// Moves each of `unrecorded` (moved items without a record, in plan order)
// back to its original place, last first: a plan may hold a file and, after
// it, the folder that held it, and moving the file back first would recreate
// the folder's place and strand the folder. An item whose place is taken
// stays in quarantine and gets its record. Then the run's row is written to count what stayed
// moved: `recorded`, the items that got their record here and those left.
// `stored_row` is the run's row as stored, if any; without one and with
// nothing moved, no row is written. Items go back as a restore moves them,
// from `roots` (restore_item).
settled_run settle_run(const Store& store, ExecutionRun run,
                       const std::vector<RecoveryItem>& recorded,
                       const std::vector<RecoveryItem>& unrecorded,
                       const std::optional<ExecutionRun>& stored_row, std::string_view language,
                       std::span<const std::string> roots);

// Removes the folder of the run `run_id` when it holds nothing, now that the
// program is done with it: its journal is gone and none of its items stayed
// moved. A folder that cannot be removed is named in one line on `problems`,
// and nothing else comes of it.
void remove_run_folder_if_empty(const data_folder_handle& data, std::string_view run_id,
                                std::ostream& problems);

// Removes the journals that ended processes left unfinished, before any
// move, and finishes or undoes what the others announced: a run's items go
// back or get their records and its row is corrected; a restore whose item is
// back gets its record marked restored. A journal that cannot be read, acted
// on or removed stays, and is named in one line on `problems`. Run folders
// left holding nothing go: those of runs that moved nothing or whose every
// item went back, and those of processes ended before their journal was
// written. A run folder whose items were restored stays.
void recover_interrupted_moves(const Store& store, std::string_view language,
                               std::ostream& problems);

}  // namespace vantrel
