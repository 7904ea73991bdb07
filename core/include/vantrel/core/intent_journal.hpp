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
//
// Journals are reached through the quarantine root's handle
// (open_quarantine_root, from the data folder that the start judged), as the
// moves reach their folders: a link in place
// of the quarantine root or of a run folder is not followed.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/core/run_folders.hpp"

namespace vantrel {

// A journal file and the lock on it, with the folder that holds it.
class intent_journal {
 public:
  intent_journal() = default;
  // `path` names the file in messages; it is reached through `folder`.
  intent_journal(int locked_fd, folder_handle folder, std::string name, std::filesystem::path path)
      : m_fd(locked_fd),
        m_folder(std::move(folder)),
        m_name(std::move(name)),
        m_path(std::move(path)) {}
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
  folder_handle m_folder;
  std::string m_name;
  std::filesystem::path m_path;
};

// What a journal announces. A run's: the run as it began and, in plan order,
// the recovery item that each planned move would get. A restore's: no run,
// and the one item as it is to be stored once it is back (restoredAt set).
struct journal_content {
  std::optional<ExecutionRun> run;
  std::vector<RecoveryItem> items;
};

// A run's journal, in its run folder `run_folder`, which `run_folder_path`
// names. The caller holds the quarantine root (quarantine_lock) until it is
// written.
result<intent_journal> write_run_intent(const folder_handle& run_folder,
                                        const std::filesystem::path& run_folder_path,
                                        const ExecutionRun& run,
                                        const std::vector<RecoveryItem>& planned);

// A restore's journal, in the quarantine root of `data`, made if need be; the
// root is held while the journal is written. Fails, and nothing is written,
// when another program holds the root past quarantine_lock_wait.
result<intent_journal> write_restore_intent(const data_folder_handle& data,
                                            const RecoveryItem& restored);

struct left_journal {
  std::filesystem::path path;
  intent_journal journal;  // held by the caller; not held when it could not be opened
  result<journal_content> content;
};

// A journal is first written under a temporary name and renamed into place
// before the first move it announces. A process ended before that rename
// leaves the temporary file behind (and, for a run, its run folder, which no
// move has reached): both are removed here from the quarantine root `root`.
// The caller holds the root exclusively (quarantine_lock), so that no journal
// is still being written; one that a process holds is left as well, and so is
// one of another user or in another user's folder. Answers what could not be
// removed, with the reason.
struct unremoved_journal {
  std::filesystem::path path;
  std::string reason;
};
std::vector<unremoved_journal> remove_unfinished_journals(const quarantine_folder& root);

// The journals in the quarantine root `root` that no running process holds,
// each now held by the caller, in path order. A journal that cannot be opened
// or read, or that or whose folder belongs to another user than the one the
// program runs as, comes with the reason, unread.
std::vector<left_journal> find_left_journals(const quarantine_folder& root);

}  // namespace vantrel
