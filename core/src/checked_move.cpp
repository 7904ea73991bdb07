#include "vantrel/core/checked_move.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "vantrel/core/path_text.hpp"

namespace vantrel {
namespace {

std::error_code os_error(int code) {
  return {code, std::generic_category()};
}

tl::unexpected<std::error_code> failed(int code) {
  return tl::make_unexpected(os_error(code));
}

// A path split into its names; "." names are dropped. None when it holds
// ".." or cannot be handed to the system.
struct split_path {
  bool absolute = false;
  std::vector<std::string> names;
};

std::optional<split_path> plain_names(std::string_view path) {
  if (!is_system_path(path)) return std::nullopt;
  split_path split{.absolute = path.starts_with('/'), .names = {}};
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    split.names.emplace_back(name);
  }
  return split;
}

std::string path_of(bool absolute, std::span<const std::string> names) {
  std::string text = absolute ? "/" : "";
  for (const auto& name : names) {
    if (!text.empty() && text.back() != '/') text += '/';
    text += name;
  }
  return text.empty() ? "." : text;
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".."
         && name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// A kernel before 5.6 has no openat2, and some container filters refuse
// system calls they do not know with EPERM; either way the names are then
// opened one by one, which follows no link either.
std::atomic<bool> openat2_missing{false};

opened_folder open_with_openat2(int from, const std::string& relative) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, from, relative.c_str(), &how, sizeof how);
  if (fd < 0) return failed(errno);
  return folder_handle(static_cast<int>(fd));
}

// One name, as O_NOFOLLOW opens it: a link is opened as itself and refused
// with the error openat2 gives for it.
opened_folder open_name_without_link(int from, const std::string& name) {
  folder_handle opened(::openat(from, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (opened.fd() < 0) return failed(errno);
  struct stat st {};
  if (::fstat(opened.fd(), &st) != 0) return failed(errno);
  if (S_ISLNK(st.st_mode)) return failed(ELOOP);
  if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
  return opened;
}

opened_folder open_name(int from, const std::string& name, bool one_by_one) {
  if (!one_by_one && !openat2_missing.load(std::memory_order_relaxed)) {
    auto opened = open_with_openat2(from, name);
    if (opened || (opened.error().value() != ENOSYS && opened.error().value() != EPERM)) {
      return opened;
    }
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  return open_name_without_link(from, name);
}

opened_folder duplicate(const folder_handle& from) {
  folder_handle copy(::fcntl(from.fd(), F_DUPFD_CLOEXEC, 0));
  if (copy.fd() < 0) return failed(errno);
  return copy;
}

opened_folder open_names(const folder_handle& from, std::span<const std::string> names, bool create,
                         bool one_by_one) {
  for (const auto& name : names) {
    if (!is_plain_name(name)) return failed(EINVAL);
  }
  if (names.empty()) return duplicate(from);
  if (!create && !one_by_one && !openat2_missing.load(std::memory_order_relaxed)) {
    std::string relative = names.front();
    for (const auto& name : names.subspan(1)) relative += "/" + name;
    auto opened = open_with_openat2(from.fd(), relative);
    if (opened || (opened.error().value() != ENOSYS && opened.error().value() != EPERM)) {
      return opened;
    }
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  folder_handle current;
  int at = from.fd();
  for (const auto& name : names) {
    auto next = open_name(at, name, one_by_one);
    if (!next && next.error().value() == ENOENT && create) {
      // Made relative to the handle, so it lands in the folder that was
      // checked; a link put in its place meanwhile is refused by the open.
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
      next = open_name(at, name, one_by_one);
    }
    if (!next) return next;
    current = std::move(*next);
    at = current.fd();
  }
  return current;
}

}  // namespace

std::optional<anchored_path> anchor_below(std::string_view path,
                                          std::span<const std::string> roots) {
  const auto item = plain_names(path);
  if (!item || item->names.empty()) return std::nullopt;
  const auto& names = item->names;
  std::optional<std::size_t> depth;  // the names of the longest root that holds the item
  for (const auto& root : roots) {
    const auto split = plain_names(root);
    if (!split || split->absolute != item->absolute || split->names.size() > names.size()
        || !std::equal(split->names.begin(), split->names.end(), names.begin())) {
      continue;
    }
    if (!depth || split->names.size() > *depth) depth = split->names.size();
  }
  if (!depth) return std::nullopt;
  // A root that is itself the item is reached from its parent.
  const std::size_t anchor_names = std::min(*depth, names.size() - 1);
  return anchored_path{.anchor = path_of(item->absolute, std::span(names).first(anchor_names)),
                       .below = std::vector<std::string>(
                           names.begin() + static_cast<std::ptrdiff_t>(anchor_names), names.end())};
}

folder_handle::folder_handle(folder_handle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

folder_handle& folder_handle::operator=(folder_handle&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

folder_handle::~folder_handle() {
  if (m_fd >= 0) ::close(m_fd);
}

opened_folder open_anchor(const std::string& folder, bool create) {
  if (!is_system_path(folder)) return failed(EINVAL);
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return tl::make_unexpected(ec);
  }
  folder_handle opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (opened.fd() < 0) return failed(errno);
  return opened;
}

opened_folder open_below(const folder_handle& from, std::span<const std::string> names,
                         bool create) {
  return open_names(from, names, create, false);
}

opened_folder open_parent(const anchored_path& place, bool create) {
  auto anchor = open_anchor(place.anchor, create);
  if (!anchor) return anchor;
  return open_below(*anchor, place.folders(), create);
}

namespace detail {
opened_folder open_below_one_by_one(const folder_handle& from, std::span<const std::string> names,
                                    bool create) {
  return open_names(from, names, create, true);
}
}  // namespace detail

}  // namespace vantrel
