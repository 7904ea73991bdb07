#pragma once

// Intent journals: every move into or out of the quarantine is announced on
// disk before it happens, so that a process killed midway leaves enough
// behind for the next start to finish or undo it. A run writes the moves it
// is about to make into its run folder; a restore writes the record it is
// about to mark restored into the quarantine root. Each file is flushed,
// together with its folder, before the first rename.
//
// The process that wrote a journal holds a lock on it until it removes it,
// once its records tell what happened. A journal whose lock is free was left
// by a process that ended before that.

#include <filesystem>
#include <optional>
#include <vector>

#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"

namespace vantrel {

// A journal file and the lock on it.
class intent_journal {
 public:
  intent_journal() = default;
  intent_journal(int locked_fd, std::filesystem::path path)
      : m_fd(locked_fd), m_path(std::move(path)) {}
  intent_journal(intent_journal&& other) noexcept;
  intent_journal& operator=(intent_journal&& other) noexcept;
  intent_journal(const intent_journal&) = delete;
  intent_journal& operator=(const intent_journal&) = delete;
  // Lets go of the lock and leaves the file for the next start.
  ~intent_journal();

  bool held() const { return m_fd >= 0; }
  const std::filesystem::path& path() const { return m_path; }

  // Removes the file and lets go of it: the records now tell what it said.
  result<void> remove();

 private:
  int m_fd = -1;
  std::filesystem::path m_path;
};

// What a journal announces. A run's: the run as it began and, in plan order,
// the recovery item that each planned move would get. A restore's: no run,
// and the one item as it is to be stored once it is back (restoredAt set).
struct journal_content {
  std::optional<ExecutionRun> run;
  std::vector<RecoveryItem> items;
};

result<intent_journal> write_run_intent(const std::filesystem::path& run_folder,
                                        const ExecutionRun& run,
                                        const std::vector<RecoveryItem>& planned);

result<intent_journal> write_restore_intent(const RecoveryItem& restored);

struct left_journal {
  std::filesystem::path path;
  intent_journal journal;  // held by the caller; not held when it could not be opened
  result<journal_content> content;
};

// A journal is first written under a temporary name and renamed into place
// before the first move it announces. A process ended before that rename
// leaves the temporary file behind (and, for a run, its run folder, which no
// move has reached): both are removed here once no process holds the file.
// Answers what could not be removed, with the reason.
struct unremoved_journal {
  std::filesystem::path path;
  std::string reason;
};
std::vector<unremoved_journal> remove_unfinished_journals();

// The journals under the quarantine root that no running process holds, each
// now held by the caller, in path order. A journal that cannot be opened or
// read comes with the reason.
std::vector<left_journal> find_left_journals();

}  // namespace vantrel
