#include "folder_calls.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::sqlite {
namespace {

// The data folders of the connections in use on this thread, newest last.
// SQLite calls the VFS on the thread that runs the connection (no worker
// threads: they are off unless a connection asks for them).
thread_local std::vector<const data_folder_handle*> in_use;

// An entry of a data folder in use, as its handle reaches it; the name is
// empty for the folder itself.
struct entry {
  int folder;
  std::string name;
};

std::optional<entry> in_data_folder(std::string_view path) {
  for (auto data = in_use.rbegin(); data != in_use.rend(); ++data) {
    const std::string_view folder = (*data)->resolved();
    if (path == folder) return entry{(*data)->folder().fd(), {}};
    if (path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/'
        && path.find('/', folder.size() + 1) == std::string_view::npos) {
      return entry{(*data)->folder().fd(), std::string(path.substr(folder.size() + 1))};
    }
  }
  return std::nullopt;
}

// A folder above a data folder in use: the start found it, as the way it
// spells, without a link.
const data_folder_handle* below(std::string_view path) {
  for (auto data = in_use.rbegin(); data != in_use.rend(); ++data) {
    const std::string_view folder = (*data)->resolved();
    if (path == "/"
        || (folder.size() > path.size() && folder.starts_with(path)
            && folder[path.size()] == '/')) {
      return *data;
    }
  }
  return nullptr;
}

int fail_with(int code) {
  errno = code;
  return -1;
}

// The entry itself, never what a link there leads to.
int status_of(const entry& at, struct stat* st) {
  if (at.name.empty()) return ::fstat(at.folder, st);
  return ::fstatat(at.folder, at.name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int open_call(const char* path, int flags, int mode) {
  auto at = in_data_folder(path);
  if (!at) return ::open(path, flags, mode);
  // The folder itself is opened to be synced.
  if (at->name.empty()) return ::openat(at->folder, ".", flags, mode);
  return ::openat(at->folder, at->name.c_str(), flags | O_NOFOLLOW, mode);
}

int stat_call(const char* path, struct stat* st) {
  auto at = in_data_folder(path);
  return at ? status_of(*at, st) : ::stat(path, st);
}

int lstat_call(const char* path, struct stat* st) {
  if (auto at = in_data_folder(path)) return status_of(*at, st);
  // SQLite asks only whether each folder on the way is a link.
  if (const auto* data = below(path)) return ::fstat(data->folder().fd(), st);
  return ::lstat(path, st);
}

int access_call(const char* path, int mode) {
  auto at = in_data_folder(path);
  if (!at) return ::access(path, mode);
  return ::faccessat(at->folder, at->name.empty() ? "." : at->name.c_str(), mode,
                     AT_SYMLINK_NOFOLLOW);
}

int unlink_call(const char* path) {
  auto at = in_data_folder(path);
  if (!at) return ::unlink(path);
  if (at->name.empty()) return fail_with(EISDIR);
  return ::unlinkat(at->folder, at->name.c_str(), 0);
}

// A link in the data folder is not followed: SQLite keeps its name, and the
// open, which never follows one there, fails.
ssize_t readlink_call(const char* path, char* buffer, size_t size) {
  if (in_data_folder(path) || below(path) != nullptr) return fail_with(EINVAL);
  return ::readlink(path, buffer, size);
}

template <typename Function>
sqlite3_syscall_ptr as_syscall(Function* function) {
  return reinterpret_cast<sqlite3_syscall_ptr>(function);
}

}  // namespace

folder_scope::folder_scope(std::shared_ptr<const data_folder_handle> data)
    : m_data(std::move(data)) {
  if (m_data) in_use.push_back(m_data.get());
}

folder_scope::~folder_scope() {
  if (!m_data) return;
  const auto last = std::find(in_use.rbegin(), in_use.rend(), m_data.get());
  if (last != in_use.rend()) in_use.erase(std::next(last).base());
}

result<void> reach_data_folders_by_handle() {
  static const bool replaced = [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(folder_vfs);
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr) return false;
    const std::pair<const char*, sqlite3_syscall_ptr> calls[] = {
        {"open", as_syscall(&open_call)},     {"stat", as_syscall(&stat_call)},
        {"lstat", as_syscall(&lstat_call)},   {"access", as_syscall(&access_call)},
        {"unlink", as_syscall(&unlink_call)}, {"readlink", as_syscall(&readlink_call)},
    };
    return std::all_of(std::begin(calls), std::end(calls), [&](const auto& call) {
      return vfs->xSetSystemCall(vfs, call.first, call.second) == SQLITE_OK;
    });
  }();
  if (!replaced) {
    return fail(
        "SQLite's file calls cannot be led through the data folder's handle, so the "
        "database is not opened; nothing was read or written.");
  }
  return {};
}

}  // namespace vantrel::sqlite
