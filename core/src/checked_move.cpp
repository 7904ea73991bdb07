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

#include "vantrel/core/own_way.hpp"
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

using result_text_or_error = tl::expected<std::string, std::error_code>;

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
    // A way longer than the system takes in one text is opened name by name.
    if (opened
        || (opened.error().value() != ENOSYS && opened.error().value() != EPERM
            && opened.error().value() != ENAMETOOLONG)) {
      return opened;
    }
    if (opened.error().value() != ENAMETOOLONG) {
      openat2_missing.store(true, std::memory_order_relaxed);
    }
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

// The folder that `names` lead to from `from`, passing only links and
// folders of the system or this user; with `create`, each missing folder
// that the names themselves give is made on the way.
opened_folder open_following_own_entries(const folder_handle& from,
                                         std::span<const std::string> names, bool create,
                                         own_walk& walk) {
  for (const auto& name : names) {
    if (!is_plain_name(name)) return failed(EINVAL);
  }
  auto current = duplicate(from);
  for (const auto& name : names) {
    if (!current) break;
    current = open_own_entry(*current, name, create, walk);
  }
  return current;
}

// The scan folder's entry `name` in the folder `holder` that a walk reached,
// opened as a scan opens a scan folder, its own link followed; with `create`,
// made where it is missing. A link there that leads nowhere answers "File
// exists", as making the folder through its text would.
opened_folder open_scan_folder_entry(const folder_handle& holder, const std::string& name,
                                     bool create) {
  if (!is_plain_name(name)) return failed(EINVAL);
  folder_handle opened(::openat(holder.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (opened.fd() < 0 && errno == ENOENT && create) {
    if (::mkdirat(holder.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
    opened = folder_handle(::openat(holder.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened.fd() < 0 && errno == ENOENT) return failed(EEXIST);
  }
  if (opened.fd() < 0) return failed(errno);
  return opened;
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

// A restore goes back to where the record says, whatever the environment
// spells today. Three ways, the first that applies:
// 1. Below the longest root that holds the path by its text (anchor_below):
//    links in the root's own spelling are followed, as a scan follows them,
//    and none below it.
// 2. Below the first folder on the path that is, as the system resolves it
//    now, a current root, or that holds a root's entry under the root's name
//    (a home once reached through a link and now by its real path, or the
//    other way round; the root need not be there). Folders are compared from
//    "/" down, so a link swapped in below a root cannot pass for another
//    root: the root above it is met first, and below a root no link is
//    followed. The folder that matched is the one the moves start from, held
//    open since the comparison: the path's text, which whoever may write a
//    folder on it can make lead elsewhere meanwhile, is not resolved again.
//    On the way to it, links are judged as in way 3: this spelling is the
//    record's, not the environment's, and a link of another user would let
//    that user choose which scan folder the item enters, so the walk stops
//    there and way 3 names the link. Folders are not judged: whoever owns
//    one, the walk ends in the user's own scan folder, found by what it is.
// 3. Below no current root (the record is older than the roots of today): no
//    scan folder tells where the user's own layout ends and the item's way
//    begins, so every link and folder is judged by who could have made it.
//    One of the system or of this user is the user's own arrangement, as a
//    link to a bigger disk is, and is passed; one of anyone else (in a
//    folder that others may write to, such as /tmp) is refused, for its
//    owner could read the item there or lead it anywhere.
std::optional<anchored_path> anchor_for_restore(std::string_view path,
                                                std::span<const std::string> roots) {
  if (auto by_text = anchor_below(path, roots)) return by_text;
  const auto item = plain_names(path);
  if (!item || !item->absolute || item->names.empty()) return std::nullopt;
  const auto& names = item->names;

  // Each root as the folder it is now, when it is there, and as its entry:
  // the folder that holds it and its name, which serves when it is not there
  // (an item that was the root itself, or a root removed since).
  struct identity {
    dev_t device;
    ino_t inode;
    std::string name;  // empty for the root's own folder
  };
  std::vector<identity> known;
  auto take = [&](const std::string& folder_text, std::string name) {
    struct stat st {};
    if (::stat(folder_text.c_str(), &st) == 0) {
      known.push_back({st.st_dev, st.st_ino, std::move(name)});
    }
  };
  for (const auto& root : roots) {
    const auto split = plain_names(root);
    if (!split || !split->absolute || split->names.empty()) continue;
    take(path_of(true, split->names), {});
    take(path_of(true, std::span(split->names).first(split->names.size() - 1)),
         split->names.back());
  }
  auto anchored_at = [&](std::size_t anchor_names, folder_handle reached, bool holds_anchor) {
    return anchored_path{
        .anchor = path_of(true, std::span(names).first(anchor_names)),
        .below = std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(anchor_names),
                                          names.end()),
        .own_entries = false,
        .reached = std::move(reached),
        .reached_holds_anchor = holds_anchor};
  };
  auto folder = open_anchor("/", false);
  own_walk walk{.rule = judged::links};
  for (std::size_t depth = 0; folder && depth < names.size(); ++depth) {
    struct stat st {};
    if (::fstat(folder->fd(), &st) != 0) break;
    auto is = [&](std::string_view name) {
      return std::any_of(known.begin(), known.end(), [&](const identity& root) {
        return root.device == st.st_dev && root.inode == st.st_ino && root.name == name;
      });
    };
    if (is("")) return anchored_at(depth, std::move(*folder), false);
    if (is(names[depth])) {
      // As in anchor_below, a root that is itself the item is reached from its parent.
      if (depth + 1 == names.size()) return anchored_at(depth, std::move(*folder), false);
      return anchored_at(depth + 1, std::move(*folder), true);
    }
    folder = open_own_entry(*folder, names[depth], false, walk);
  }
  return anchored_path{.anchor = "/", .below = names, .own_entries = true};
}

std::string way_failure(const anchored_path& place, const std::error_code& code,
                        const std::optional<foreign_entry>& refused) {
  if (refused) {
    // Named as the walk met it, from what it judged: whatever stands there
    // by now, this is the entry that stopped the restore.
    const std::string owned = " owned by user " + std::to_string(refused->owner);
    if (refused->link) {
      return path_text(refused->path) + " is a symbolic link" + owned
             + ", so the restore does not follow it; nothing was moved.";
    }
    return path_text(refused->path) + " is a folder" + owned
           + ", so the restore does not enter it; nothing was moved.";
  }
  if (code != std::errc::file_exists && code != std::errc::no_such_file_or_directory) {
    return code.message();
  }
  // The folders on the way, from "/" on; a path too long for one text is not
  // looked at.
  std::vector<std::string> folders;
  for (std::string_view above = place.anchor; !above.empty();) {
    folders.insert(folders.begin(), std::string(above));
    const std::string_view parent = parent_path(above);
    above = parent == above ? std::string_view() : parent;
  }
  std::string way = place.anchor;
  for (const auto& name : place.folders()) folders.push_back(way = join_path(way, name));
  // The deepest folder on the way that is a link leading nowhere.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    struct stat st {};
    if (::lstat(folder->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (::stat(folder->c_str(), &st) == 0 || errno != ENOENT) continue;
    std::error_code unread;
    const auto target = std::filesystem::read_symlink(*folder, unread);
    if (unread) continue;
    return path_text(*folder) + " is a symbolic link to " + path_text(target.native())
           + ", which does not exist; nothing was moved.";
  }
  return code.message();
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

opened_folder open_parent(const anchored_path& place, bool create,
                          std::optional<foreign_entry>* refused) {
  auto anchor = [&]() -> opened_folder {
    if (place.reached.fd() < 0) return open_anchor(place.anchor, create);
    if (!place.reached_holds_anchor) return duplicate(place.reached);
    const auto name = last_component(place.anchor);
    if (!name) return failed(EINVAL);
    return open_scan_folder_entry(place.reached, std::string(*name), create);
  }();
  if (!anchor) return anchor;
  if (place.own_entries) {
    own_walk walk{.rule = judged::links_and_folders, .resolved = place.anchor};
    auto opened = open_following_own_entries(*anchor, place.folders(), create, walk);
    if (refused != nullptr) *refused = std::move(walk.refused);
    return opened;
  }
  return open_below(*anchor, place.folders(), create);
}

namespace detail {
opened_folder open_below_one_by_one(const folder_handle& from, std::span<const std::string> names,
                                    bool create) {
  return open_names(from, names, create, true);
}
}  // namespace detail

}  // namespace vantrel
