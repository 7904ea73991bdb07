#pragma once

// Run folders that hold nothing. A run's folder is made for the moves that
// the run is about to announce. When none of them stays (every item skipped
// or moved back, or the process ended before it wrote its journal), the
// folder holds nothing, and it is removed once the program is done with it.
// Removing an empty folder removes nothing of the user's; a folder that
// holds anything is never removed, and a removal that fails changes nothing
// else.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/core/checked_move.hpp"

namespace vantrel {

// Held by a run from before it makes its folder until its journal is in that
// folder, so that a start never takes the new folder, empty for a moment, for
// one left behind. Shared: runs do not wait for each other. Best effort: a
// quarantine root that cannot be locked does not stop a run.
class new_run_lease {
 public:
  explicit new_run_lease(const folder_handle& quarantine_root);
  new_run_lease(const new_run_lease&) = delete;
  new_run_lease& operator=(const new_run_lease&) = delete;
  ~new_run_lease();

 private:
  int m_fd = -1;
};

struct unremoved_folder {
  std::filesystem::path path;
  std::string reason;
};

// Removes the run folder of `run_id` from the quarantine root when it holds
// nothing. One that holds anything, or is gone, stays as it is and is no
// failure; answers the folder and the reason when it could not be removed.
std::optional<unremoved_folder> remove_empty_run_folder(std::string_view run_id);

// Removes each run folder of the quarantine root that holds nothing and that
// `done_with` (given the run id) says the program is done with; none while a
// run is making its folder. Stops at the first folder that cannot be removed
// and answers it.
std::optional<unremoved_folder> remove_empty_run_folders(
    const std::function<bool(std::string_view run_id)>& done_with);

}  // namespace vantrel
