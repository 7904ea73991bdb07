#pragma once

// Run folders that hold nothing. A run's folder is made for the moves that
// the run is about to announce. When none of them stays (every item skipped
// or moved back, or the process ended before it wrote its journal), the
// folder holds nothing, and it is removed once the program is done with it.
// Removing an empty folder removes nothing of the user's; a folder that
// holds anything is never removed, and a removal that fails changes nothing
// else.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/data_folder.hpp"

namespace vantrel {

// The quarantine root as opened from the data folder (open_quarantine_root).
struct quarantine_folder {
  folder_handle folder;
  std::filesystem::path path;  // for records and messages
};

// How long a run or a restore waits for the quarantine root that another
// process holds: as long as the database waits for a lock.
inline constexpr std::chrono::seconds quarantine_lock_wait{5};

// A lock on the quarantine root, which tells journals and run folders still
// being made from those that ended processes left behind. A run holds it
// shared from before it makes its folder at least until its journal is in
// that folder, and a restore while it writes its journal; the start removes
// what was left only while it holds it exclusively. Shared: runs and restores
// do not wait for each other.
class quarantine_lock {
 public:
  // Waits for a start that holds the root, at most quarantine_lock_wait;
  // absent when the root is still held then (another program holds it, or a
  // start that does not end). Best effort otherwise: a root that cannot be
  // locked does not stop a run or a restore.
  static std::optional<quarantine_lock> shared(const folder_handle& root);
  // Held only when no run or restore holds the root now; never waits.
  static quarantine_lock exclusive_if_free(const folder_handle& root);

  quarantine_lock(quarantine_lock&& other) noexcept;
  quarantine_lock(const quarantine_lock&) = delete;
  quarantine_lock& operator=(const quarantine_lock&) = delete;
  quarantine_lock& operator=(quarantine_lock&&) = delete;
  ~quarantine_lock();

  bool held() const { return m_fd >= 0; }

 private:
  explicit quarantine_lock(int locked_fd) : m_fd(locked_fd) {}
  int m_fd = -1;
};

// An entry of the quarantine root as it is: a link is neither a folder nor a
// file.
struct root_entry {
  enum kind { folder, file, other };
  std::string name;
  kind type = other;
};

// The entries of the quarantine root `root`, in no order; none when it cannot
// be read.
std::vector<root_entry> list_quarantine_root(const folder_handle& root);

struct unremoved_folder {
  std::filesystem::path path;
  std::string reason;
};

// Removes the run folder of `run_id` from the quarantine root of `data` when
// it holds nothing. One that holds anything, or is gone, stays as it is and is
// no failure; answers the folder and the reason when it could not be removed.
std::optional<unremoved_folder> remove_empty_run_folder(const data_folder_handle& data,
                                                        std::string_view run_id);

// Removes each run folder of the quarantine root `root` that holds nothing
// and that `done_with` (given the run id) says the program is done with. The
// caller holds the root exclusively (quarantine_lock), so that no run is
// making its folder. A folder of another user than the one the program runs
// as is left and answered; the removals stop at the first folder that cannot
// be removed, which is answered last.
std::vector<unremoved_folder> remove_empty_run_folders(
    const quarantine_folder& root, const std::function<bool(std::string_view run_id)>& done_with);

// Takes the group's and others' access away from the quarantine root `root`
// and from each folder in it that belongs to the user the program runs as,
// through handles opened from `root`, never through a link: a quarantine or
// a run folder that an older build left open would let anyone put a journal
// or a folder there for the next start to act on. What the run folders hold
// keeps its modes. Best effort, as close_to_others.
void close_quarantine_to_others(const quarantine_folder& root);

// "owned by user 4343, not by user 4242, who runs the program": why an entry
// in the program's folders is left as it is.
std::string not_the_runners(uid_t owner);

}  // namespace vantrel
