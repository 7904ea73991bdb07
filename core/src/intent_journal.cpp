#include "vantrel/core/intent_journal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "vantrel/core/json_read.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/run_folders.hpp"
#include "vantrel/core/uuid.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Entries of a run folder are "<item id>-<name>" and run folders are named by
// UUIDs, so names without a hyphen never meet either.
constexpr std::string_view run_journal_name = "run.intent";
constexpr std::string_view restore_prefix = "restore.";
constexpr std::string_view journal_suffix = ".intent";
constexpr std::string_view unfinished_suffix = ".tmp";

std::string os_message(int code) {
  return std::generic_category().message(code);
}

tl::unexpected<error> os_failure() {
  return fail(os_message(errno));
}

struct fd_closer {
  int fd = -1;

  fd_closer() = default;
  explicit fd_closer(int opened) : fd(opened) {}
  fd_closer(fd_closer&& other) noexcept : fd(other.release()) {}
  fd_closer& operator=(fd_closer&&) = delete;
  ~fd_closer() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

result<void> flush_folder(const folder_handle& folder, const char* relative) {
  const int fd = ::openat(folder.fd(), relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_failure();
  const int synced = ::fsync(fd);
  const int code = errno;
  ::close(fd);
  if (synced != 0) return fail(os_message(code));
  return {};
}

result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Written under a temporary name and renamed into place once flushed, so a
// journal is never seen half written. The lock is taken first and travels
// with the file. `flush` are the folders whose entries must be on disk before
// the caller's first move, relative to `folder` ("." itself, ".." the one
// that holds it): the journal's own and those it was created in.
result<intent_journal> publish(const folder_handle& folder, const fs::path& folder_path,
                               const std::string& name, std::string_view text,
                               std::initializer_list<const char*> flush) {
  // The journal's own hold on its folder, to remove itself there.
  auto kept = open_below(folder, {}, false);
  if (!kept) return fail(kept.error().message());
  const std::string unfinished = name + std::string(unfinished_suffix);
  fd_closer file{::openat(folder.fd(), unfinished.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) return os_failure();
  auto written = [&]() -> result<void> {
    if (::flock(file.fd, LOCK_EX) != 0) return os_failure();
    if (auto all = write_all(file.fd, text); !all) return all;
    if (::fsync(file.fd) != 0) return os_failure();
    if (::renameat(folder.fd(), unfinished.c_str(), folder.fd(), name.c_str()) != 0) {
      return os_failure();
    }
    return {};
  }();
  if (!written) {
    ::unlinkat(folder.fd(), unfinished.c_str(), 0);
    return tl::make_unexpected(written.error());
  }
  for (const char* each : flush) {
    if (auto flushed = flush_folder(folder, each); !flushed) {
      ::unlinkat(folder.fd(), name.c_str(), 0);
      return tl::make_unexpected(flushed.error());
    }
  }
  return intent_journal(file.release(), std::move(*kept), name, folder_path / name);
}

result<std::string> read_all(int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

template <typename Record>
result<Record> read_line(std::string_view line, std::size_t number) {
  auto record = json::from_text<Record>(line);
  if (!record) return fail("line " + std::to_string(number) + ": " + record.error().message);
  return record;
}

// Whether `path` names `folder`, however it is spelled: a journal written
// while the data folder was spelled with ".." names its run folder that way.
bool names_folder(const std::string& path, const folder_handle& folder) {
  struct stat named {};
  struct stat held {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(folder.fd(), &held) == 0
         && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// A run's items must lie in the run folder that holds the journal: the next
// start moves what the journal names, and nothing outside the quarantine.
result<journal_content> parse(std::string_view text, bool is_run, const fs::path& folder_path,
                              const folder_handle& folder) {
  if (text.empty() || text.back() != '\n') return fail("the journal ends in the middle of a line");
  journal_content content;
  const std::string folder_text = path_text(folder_path.native());
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++number;
    if (is_run && number == 1) {
      auto run = read_line<ExecutionRun>(line, number);
      if (!run) return tl::make_unexpected(run.error());
      content.run = std::move(*run);
      continue;
    }
    auto item = read_line<RecoveryItem>(line, number);
    if (!item) return tl::make_unexpected(item.error());
    if (is_run && parent_path(item->quarantinePath) != folder_text
        && !names_folder(std::string(parent_path(item->quarantinePath)), folder)) {
      return fail("line " + std::to_string(number) + ": the item lies outside its run folder");
    }
    content.items.push_back(std::move(*item));
  }
  if (!is_run && content.items.size() != 1) return fail("a restore journal names one item");
  return content;
}

bool is_restore_journal(const std::string& name) {
  return name.size() > restore_prefix.size() + journal_suffix.size()
         && name.starts_with(restore_prefix) && name.ends_with(journal_suffix);
}

// A place where a journal may lie: the one a run folder may hold, or a
// restore's in the quarantine root.
struct journal_place {
  std::string run;  // the run folder's name; empty for a restore's journal
  std::string name;
  fs::path path;  // for messages

  bool is_run() const { return !run.empty(); }
};

// The places in `root`, in path order. With `unfinished`, under their
// temporary names.
std::vector<journal_place> journal_places(const quarantine_folder& root, bool unfinished) {
  const fs::path& root_path = root.path;
  const std::string suffix(unfinished ? unfinished_suffix : std::string_view());
  std::vector<journal_place> places;
  for (const auto& entry : list_quarantine_root(root.folder)) {
    if (entry.type == root_entry::folder) {
      const std::string name = std::string(run_journal_name) + suffix;
      places.push_back({.run = entry.name, .name = name, .path = root_path / entry.name / name});
    } else if (entry.type == root_entry::file && entry.name.ends_with(suffix)
               && is_restore_journal(entry.name.substr(0, entry.name.size() - suffix.size()))) {
      places.push_back({.run = {}, .name = entry.name, .path = root_path / entry.name});
    }
  }
  std::sort(places.begin(), places.end(),
            [](const journal_place& a, const journal_place& b) { return a.path < b.path; });
  return places;
}

// The folder that holds `place`, reached from `root` through no link.
opened_folder open_folder_of(const folder_handle& root, const journal_place& place) {
  if (!place.is_run()) return open_below(root, {}, false);
  const std::string names[] = {place.run};
  return open_below(root, names, false);
}

// The journal at `place`, with its folder, opened and locked.
struct taken_journal {
  folder_handle folder;
  fd_closer file;
};

// Takes the journal at `place`, reached from `root` through no link, when no
// process holds it. None when it is not there or is held (its writer is still
// at work); the reason when that cannot be told, or when the journal or its
// folder is not the user's: another user could have put it there, naming any
// place for the moves that the program makes with its own rights.
tl::expected<std::optional<taken_journal>, std::string> take_unheld(const folder_handle& root,
                                                                    const journal_place& place) {
  auto folder = open_folder_of(root, place);
  if (!folder) {
    if (folder.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return tl::make_unexpected(folder.error().message());
  }
  taken_journal taken{.folder = std::move(*folder), .file = {}};
  // Not blocked by a pipe put in the journal's place.
  taken.file.fd = ::openat(taken.folder.fd(), place.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (taken.file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return tl::make_unexpected(os_message(errno));
  }
  struct stat st {};
  if (::fstat(taken.folder.fd(), &st) != 0) return tl::make_unexpected(os_message(errno));
  if (st.st_uid != ::geteuid()) {
    return tl::make_unexpected("the folder that holds it is " + not_the_runners(st.st_uid));
  }
  if (::fstat(taken.file.fd, &st) != 0) return tl::make_unexpected(os_message(errno));
  if (st.st_uid != ::geteuid()) return tl::make_unexpected("it is " + not_the_runners(st.st_uid));
  if (::flock(taken.file.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    return tl::make_unexpected(os_message(errno));
  }
  if (::fstat(taken.file.fd, &st) != 0) return tl::make_unexpected(os_message(errno));
  if (st.st_nlink == 0) return std::nullopt;  // removed by its writer while this waited
  return taken;
}

}  // namespace

intent_journal::intent_journal(intent_journal&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_folder(std::move(other.m_folder)),
      m_name(std::move(other.m_name)),
      m_path(std::move(other.m_path)) {}

intent_journal& intent_journal::operator=(intent_journal&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_folder = std::move(other.m_folder);
    m_name = std::move(other.m_name);
    m_path = std::move(other.m_path);
  }
  return *this;
}

intent_journal::~intent_journal() {
  if (m_fd >= 0) ::close(m_fd);
}

result<void> intent_journal::remove() {
  if (m_fd < 0) return {};
  // Unlinked while still locked: whoever opened it meanwhile and waits for
  // the lock then finds it gone (no links left) and leaves it alone.
  const int removed = ::unlinkat(m_folder.fd(), m_name.c_str(), 0);
  const int code = errno;
  ::close(std::exchange(m_fd, -1));
  if (removed != 0) return fail(os_message(code));
  return {};
}

result<intent_journal> write_run_intent(const folder_handle& run_folder,
                                        const fs::path& run_folder_path, const ExecutionRun& run,
                                        const std::vector<RecoveryItem>& planned) {
  std::string text = run.to_payload() + '\n';
  for (const auto& item : planned) text += item.to_payload() + '\n';
  // The run folder, and on a first run the quarantine root, were just made:
  // their entries must last as well.
  return publish(run_folder, run_folder_path, std::string(run_journal_name), text,
                 {".", "..", "../.."});
}

result<intent_journal> write_restore_intent(const data_folder_handle& data,
                                            const RecoveryItem& restored) {
  auto root = open_quarantine_root(data, true);
  if (!root) return fail(root.error().message());
  const auto lock = quarantine_lock::shared(root->folder);
  if (!lock) {
    return fail("The quarantine folder " + path_text(root->path.native())
                + " is held by another program, so the restore did not start; nothing was moved, "
                  "and the item can still be restored.");
  }
  std::string uuid = new_uuid_v4();
  std::erase(uuid, '-');
  return publish(root->folder, root->path,
                 std::string(restore_prefix) + uuid + std::string(journal_suffix),
                 restored.to_payload() + '\n', {"."});
}

std::vector<unremoved_journal> remove_unfinished_journals(const quarantine_folder& root) {
  std::vector<unremoved_journal> unremoved;
  for (const auto& place : journal_places(root, true)) {
    auto taken = take_unheld(root.folder, place);
    if (!taken) {
      unremoved.push_back({place.path, std::move(taken.error())});
      continue;
    }
    if (!*taken) continue;
    if (::unlinkat((*taken)->folder.fd(), place.name.c_str(), 0) != 0) {
      unremoved.push_back({place.path, os_message(errno)});
      continue;
    }
    // The run folder was made for the moves this journal was to announce, and
    // none was made without it. Only an empty folder is removed: one that
    // holds anything stays as it is.
    if (place.is_run() && ::unlinkat(root.folder.fd(), place.run.c_str(), AT_REMOVEDIR) != 0
        && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
      unremoved.push_back({place.path.parent_path(), os_message(errno)});
    }
  }
  return unremoved;
}

std::vector<left_journal> find_left_journals(const quarantine_folder& root) {
  std::vector<left_journal> found;
  for (const auto& place : journal_places(root, false)) {
    const fs::path& path = place.path;
    auto taken = take_unheld(root.folder, place);
    if (!taken) {
      found.push_back({path, {}, fail(std::move(taken.error()))});
      continue;
    }
    if (!*taken) continue;
    auto& [folder, file] = **taken;
    auto text = read_all(file.fd);
    result<journal_content> content = text
                                          ? parse(*text, place.is_run(), path.parent_path(), folder)
                                          : tl::make_unexpected(text.error());
    found.push_back({path, intent_journal(file.release(), std::move(folder), place.name, path),
                     std::move(content)});
  }
  return found;
}

}  // namespace vantrel
