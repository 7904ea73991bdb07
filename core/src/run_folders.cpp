#include "vantrel/core/run_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "vantrel/core/quarantine.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

struct fd_owner {
  int fd = -1;
  ~fd_owner() {
    if (fd >= 0) ::close(fd);
  }
};

// Run folders are named by run ids, lower-case hyphenated UUIDs; nothing else
// in the quarantine root is ever removed.
bool is_run_id(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool valid = i == 8 || i == 13 || i == 18 || i == 23
                           ? c == '-'
                           : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!valid) return false;
  }
  return true;
}

// The quarantine root as the journals reach it; -1 when there is none to read.
int open_quarantine_root() {
  return ::open(quarantine_root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether `name` in `root` is a folder (not a link) whose listing holds no
// entry; false when that cannot be told.
bool holds_nothing(int root, const std::string& name) {
  const int fd = ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return false;
  }
  errno = 0;
  bool empty = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") {
      empty = false;
      break;
    }
  }
  if (errno != 0) empty = false;
  ::closedir(listing);
  return empty;
}

// rmdir, which removes a folder only while it holds nothing: one that got an
// entry meanwhile stays, and so is no failure, nor is one already gone.
std::optional<unremoved_folder> remove_if_empty(int root, const std::string& name) {
  if (::unlinkat(root, name.c_str(), AT_REMOVEDIR) == 0) return std::nullopt;
  const int code = errno;
  if (code == ENOTEMPTY || code == EEXIST || code == ENOENT) return std::nullopt;
  return unremoved_folder{.path = quarantine_root() / name,
                          .reason = std::generic_category().message(code)};
}

}  // namespace

new_run_lease::new_run_lease(const folder_handle& quarantine_root)
    : m_fd(::openat(quarantine_root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (m_fd < 0) return;
  int locked = 0;
  do {
    locked = ::flock(m_fd, LOCK_SH);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) ::close(std::exchange(m_fd, -1));
}

new_run_lease::~new_run_lease() {
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<unremoved_folder> remove_empty_run_folder(std::string_view run_id) {
  if (!is_run_id(run_id)) return std::nullopt;
  const fd_owner root{open_quarantine_root()};
  if (root.fd < 0) return std::nullopt;
  return remove_if_empty(root.fd, std::string(run_id));
}

std::optional<unremoved_folder> remove_empty_run_folders(
    const std::function<bool(std::string_view run_id)>& done_with) {
  const fd_owner root{open_quarantine_root()};
  if (root.fd < 0) return std::nullopt;
  // Held: a run is making its folder, which is empty until its journal is in
  // it. The next start looks again.
  if (::flock(root.fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  std::vector<std::string> runs;
  if (DIR* listing = ::fdopendir(::fcntl(root.fd, F_DUPFD_CLOEXEC, 0))) {
    while (const dirent* entry = ::readdir(listing)) {
      if ((entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) && is_run_id(entry->d_name)) {
        runs.emplace_back(entry->d_name);
      }
    }
    ::closedir(listing);
  }
  for (const auto& run : runs) {
    if (!holds_nothing(root.fd, run) || !done_with(run)) continue;
    if (auto unremoved = remove_if_empty(root.fd, run)) return unremoved;
  }
  return std::nullopt;
}

}  // namespace vantrel
