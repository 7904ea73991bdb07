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
  ~fd_closer() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

result<void> flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
// the caller's first move: the journal's own and those it was created in.
result<intent_journal> publish(const fs::path& folder, const std::string& name,
                               std::string_view text, const std::vector<fs::path>& flush) {
  const fs::path path = folder / name;
  const fs::path unfinished = folder / (name + std::string(unfinished_suffix));
  fd_closer file{::open(unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (file.fd < 0) return os_failure();
  auto written = [&]() -> result<void> {
    if (::flock(file.fd, LOCK_EX) != 0) return os_failure();
    if (auto all = write_all(file.fd, text); !all) return all;
    if (::fsync(file.fd) != 0) return os_failure();
    if (::rename(unfinished.c_str(), path.c_str()) != 0) return os_failure();
    return {};
  }();
  if (!written) {
    ::unlink(unfinished.c_str());
    return tl::make_unexpected(written.error());
  }
  for (const auto& each : flush) {
    if (auto flushed = flush_folder(each); !flushed) {
      ::unlink(path.c_str());
      return tl::make_unexpected(flushed.error());
    }
  }
  return intent_journal(file.release(), path);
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

// The same folder, however each is spelled: a journal written while the data
// folder was spelled with ".." names its run folder that way.
bool same_folder(const std::string& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0
         && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A run's items must lie in the run folder that holds the journal: the next
// start moves what the journal names, and nothing outside the quarantine.
result<journal_content> parse(std::string_view text, bool is_run, const fs::path& folder) {
  if (text.empty() || text.back() != '\n') return fail("the journal ends in the middle of a line");
  journal_content content;
  const std::string folder_text = path_text(folder.native());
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
        && !same_folder(std::string(parent_path(item->quarantinePath)), folder)) {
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

// Where journals may lie, in path order, each with whether it is a run's:
// the one a run folder may hold, and the restores' in the quarantine root.
// With `unfinished`, under their temporary names.
std::vector<std::pair<fs::path, bool>> journal_places(bool unfinished) {
  const fs::path root = quarantine_root();
  const std::string_view suffix = unfinished ? unfinished_suffix : std::string_view();
  std::vector<std::pair<fs::path, bool>> places;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const auto type = it->symlink_status(ec).type();
    if (ec) break;
    const std::string name = entry.filename().string();
    if (type == fs::file_type::directory) {
      places.emplace_back(entry / (std::string(run_journal_name) + std::string(suffix)), true);
    } else if (type == fs::file_type::regular && name.ends_with(suffix)
               && is_restore_journal(name.substr(0, name.size() - suffix.size()))) {
      places.emplace_back(entry, false);
    }
  }
  std::sort(places.begin(), places.end());
  return places;
}

}  // namespace

intent_journal::intent_journal(intent_journal&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

intent_journal& intent_journal::operator=(intent_journal&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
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
  const int removed = ::unlink(m_path.c_str());
  const int code = errno;
  ::close(std::exchange(m_fd, -1));
  if (removed != 0) return fail(os_message(code));
  return {};
}

result<intent_journal> write_run_intent(const fs::path& run_folder, const ExecutionRun& run,
                                        const std::vector<RecoveryItem>& planned) {
  std::string text = run.to_payload() + '\n';
  for (const auto& item : planned) text += item.to_payload() + '\n';
  // The run folder, and on a first run the quarantine root, were just made:
  // their entries must last as well.
  const fs::path root = run_folder.parent_path();
  return publish(run_folder, std::string(run_journal_name), text,
                 {run_folder, root, root.parent_path()});
}

result<intent_journal> write_restore_intent(const RecoveryItem& restored) {
  const fs::path root = quarantine_root();
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(ec.message());
  std::string uuid = new_uuid_v4();
  std::erase(uuid, '-');
  return publish(root, std::string(restore_prefix) + uuid + std::string(journal_suffix),
                 restored.to_payload() + '\n', {root});
}

std::vector<unremoved_journal> remove_unfinished_journals() {
  std::vector<unremoved_journal> unremoved;
  for (const auto& [path, is_run] : journal_places(true)) {
    fd_closer file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
      if (errno != ENOENT) unremoved.push_back({path, os_message(errno)});
      continue;
    }
    // Held: its writer is still at work on it.
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) unremoved.push_back({path, os_message(errno)});
      continue;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
      unremoved.push_back({path, os_message(errno)});
      continue;
    }
    if (st.st_nlink == 0) continue;  // removed by its writer while this waited
    if (::unlink(path.c_str()) != 0) {
      unremoved.push_back({path, os_message(errno)});
      continue;
    }
    // The run folder was made for the moves this journal was to announce, and
    // none was made without it. Only an empty folder is removed: one that
    // holds anything stays as it is.
    if (is_run && ::rmdir(path.parent_path().c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST
        && errno != ENOENT) {
      unremoved.push_back({path.parent_path(), os_message(errno)});
    }
  }
  return unremoved;
}

std::vector<left_journal> find_left_journals() {
  std::vector<left_journal> found;
  for (const auto& [path, is_run] : journal_places(false)) {
    fd_closer file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
      if (errno != ENOENT) found.push_back({path, {}, os_failure()});
      continue;
    }
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      // Held: the process that wrote it is still at work.
      if (errno != EWOULDBLOCK) found.push_back({path, {}, os_failure()});
      continue;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
      found.push_back({path, {}, os_failure()});
      continue;
    }
    if (st.st_nlink == 0) continue;  // removed by its writer while this waited
    auto text = read_all(file.fd);
    result<journal_content> content =
        text ? parse(*text, is_run, path.parent_path()) : tl::make_unexpected(text.error());
    found.push_back({path, intent_journal(file.release(), path), std::move(content)});
  }
  return found;
}

}  // namespace vantrel
