#include "vantrel/core/run_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "vantrel/core/quarantine.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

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

// flock needs the folder opened for reading: on a handle opened as a path
// only, it fails with EBADF.
int open_for_lock(const folder_handle& folder) {
  return ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int lock_or_close(int fd, int operation) {
  if (fd < 0) return -1;
  int locked = 0;
  do {
    locked = ::flock(fd, operation);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return fd;
  ::close(fd);
  return -1;
}

// The listing of the folder `name` in `at`, never through a link; null when
// it cannot be read.
DIR* open_listing(int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) ::close(fd);
  return listing;
}

// What `entry` of the folder `at` is, the entry itself and not what a link
// leads to; none when that cannot be told.
std::optional<root_entry::kind> kind_of(int at, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(at, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) type = DT_DIR;
    if (S_ISREG(st.st_mode)) type = DT_REG;
  }
  if (type == DT_DIR) return root_entry::folder;
  if (type == DT_REG) return root_entry::file;
  return root_entry::other;
}

// Whether `name` in `root` is a folder (not a link) whose listing holds no
// entry; false when that cannot be told. `owner` is that of the folder read.
bool holds_nothing(int root, const std::string& name, uid_t& owner) {
  DIR* listing = open_listing(root, name.c_str());
  if (listing == nullptr) return false;
  struct stat st {};
  if (::fstat(::dirfd(listing), &st) != 0) {
    ::closedir(listing);
    return false;
  }
  owner = st.st_uid;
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
std::optional<unremoved_folder> remove_if_empty(const quarantine_folder& root,
                                                const std::string& name) {
  if (::unlinkat(root.folder.fd(), name.c_str(), AT_REMOVEDIR) == 0) return std::nullopt;
  const int code = errno;
  if (code == ENOTEMPTY || code == EEXIST || code == ENOENT) return std::nullopt;
  return unremoved_folder{.path = root.path / name,
                          .reason = std::generic_category().message(code)};
}

}  // namespace

std::optional<quarantine_lock> quarantine_lock::shared(const folder_handle& root) {
  const int fd = open_for_lock(root);
  if (fd < 0) return quarantine_lock(-1);
  // Polled, so that the wait ends: flock itself waits without end.
  const auto until = std::chrono::steady_clock::now() + quarantine_lock_wait;
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return quarantine_lock(fd);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return quarantine_lock(-1);
    }
    if (std::chrono::steady_clock::now() >= until) {
      ::close(fd);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

quarantine_lock::quarantine_lock(quarantine_lock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

quarantine_lock quarantine_lock::exclusive_if_free(const folder_handle& root) {
  return quarantine_lock(lock_or_close(open_for_lock(root), LOCK_EX | LOCK_NB));
}

quarantine_lock::~quarantine_lock() {
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<unremoved_folder> remove_empty_run_folder(const data_folder_handle& data,
                                                        std::string_view run_id) {
  if (!is_run_id(run_id)) return std::nullopt;
  const auto root = open_quarantine_root(data, false);
  if (!root) {
    if (root.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return unremoved_folder{.path = quarantine_root(data) / run_id,
                            .reason = root.error().message()};
  }
  return remove_if_empty(*root, std::string(run_id));
}

std::vector<root_entry> list_quarantine_root(const folder_handle& root) {
  std::vector<root_entry> entries;
  DIR* listing = open_listing(root.fd(), ".");
  if (listing == nullptr) return entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (const auto kind = kind_of(root.fd(), *entry)) {
      entries.push_back({.name = std::string(name), .type = *kind});
    }
  }
  ::closedir(listing);
  return entries;
}

std::vector<unremoved_folder> remove_empty_run_folders(
    const quarantine_folder& root, const std::function<bool(std::string_view run_id)>& done_with) {
  std::vector<unremoved_folder> unremoved;
  for (const auto& entry : list_quarantine_root(root.folder)) {
    if (entry.type != root_entry::folder || !is_run_id(entry.name)) continue;
    uid_t owner = 0;
    if (!holds_nothing(root.folder.fd(), entry.name, owner) || !done_with(entry.name)) continue;
    if (owner != ::geteuid()) {
      unremoved.push_back({.path = root.path / entry.name, .reason = not_the_runners(owner)});
      continue;
    }
    if (auto failed = remove_if_empty(root, entry.name)) {
      unremoved.push_back(std::move(*failed));
      break;
    }
  }
  return unremoved;
}

void close_quarantine_to_others(const quarantine_folder& root) {
  close_own_folder_to_others(root.folder.fd(), ".");
  for (const auto& entry : list_quarantine_root(root.folder)) {
    if (entry.type == root_entry::folder) {
      close_own_folder_to_others(root.folder.fd(), entry.name.c_str());
    }
  }
}

std::string not_the_runners(uid_t owner) {
  return "owned by user " + std::to_string(owner) + ", not by user " + std::to_string(::geteuid())
         + ", who runs the program";
}

}  // namespace vantrel
