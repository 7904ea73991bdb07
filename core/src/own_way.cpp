/*
 * Opens a folder by an absolute path one name at a time, each through an O_PATH handle with
 * O_NOFOLLOW, so the walk reads and follows symbolic links itself rather than leaving them to the
 * kernel. Each entry is judged by its owner (root, the effective user, or an entry listed in
 * walk.passed). walk.rule decides whether a foreign link or folder is refused or only noted.
 * open_own_way splits the path and hands each name to open_own_entry, and the own_walk carries the
 * resolved text, the link count and the failure records across those calls.
 */
#include "vantrel/core/own_way.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include "vantrel/core/path_text.hpp"

namespace vantrel {
namespace {

tl::unexpected<std::error_code> failed(int code) {
  return tl::make_unexpected(std::error_code(code, std::generic_category()));
}

// How often a walk makes one missing folder before it gives up on a name that
// others keep taking and giving up.
constexpr int max_makes = 8;

bool contains(const std::vector<entry_id>& entries, entry_id entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

}  // namespace

// The empty name makes readlinkat read the link that fd itself refers to. A result that fills the
// whole PATH_MAX buffer may have been cut short, so it is refused as too long rather than returned
// truncated.
tl::expected<std::string, std::error_code> read_link(int fd) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
  if (length < 0) return failed(errno);
  if (static_cast<std::size_t>(length) == target.size()) return failed(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

bool own_entry(const struct stat& st) {
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

opened_folder open_own_entry(const folder_handle& at, const std::string& name, bool create,
                             own_walk& walk) {
  struct step {
    std::string name;
    bool from_link;
  };
  // These are the names still to open, front first. A link's target components go to the front, so
  // they are walked before whatever followed the link.
  std::deque<step> todo{{name, false}};
  auto current = open_below(at, {}, false);
  std::string here = walk.resolved;
  while (current && !todo.empty()) {
    const step next = std::move(todo.front());
    todo.pop_front();
    // Empty and "." names come from doubled or trailing slashes in a link target, and they leave
    // the place unchanged.
    if (next.name.empty() || next.name == ".") continue;
    const int from = current->fd();
    auto fail_here = [&](int code) {
      walk.failed_at = join_path(here, next.name);
      return failed(code);
    };
    folder_handle opened(::openat(from, next.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // Where someone else takes the name between the look and the making, and
    // gives it up before it is opened, it is made again: the walk goes on
    // only from an entry that it judged, or from a folder that it made.
    for (int tries = 0;
         opened.fd() < 0 && errno == ENOENT && create && !next.from_link && tries < max_makes;
         ++tries) {
      if (::mkdirat(from, next.name.c_str(), walk.made_mode) != 0 && errno != EEXIST) {
        return fail_here(errno);
      }
      opened = folder_handle(::openat(from, next.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (opened.fd() < 0) return fail_here(errno);
    // Judged as opened: whatever took the name's place since is what is judged.
    struct stat st {};
    if (::fstat(opened.fd(), &st) != 0) return fail_here(errno);
    auto refuse = [&](int code) {
      walk.refused = foreign_entry{
          .path = join_path(here, next.name), .owner = st.st_uid, .link = S_ISLNK(st.st_mode)};
      return failed(code);
    };
    // An entry passes when it is owned, or when its device and inode pair is already listed in
    // walk.passed.
    const bool passed = own_entry(st) || contains(walk.passed, entry_id{st.st_dev, st.st_ino});
    if (!passed && walk.rule == judged::nothing) walk.others_met.push_back({st.st_dev, st.st_ino});
    if (S_ISLNK(st.st_mode)) {
      if (!passed && walk.rule != judged::nothing) return refuse(ELOOP);
      // walk.links is never reset here, so the limit counts every link of the whole walk.
      if (++walk.links > max_links) return fail_here(ELOOP);
      auto target = read_link(opened.fd());
      if (!target) return fail_here(target.error().value());
      // An absolute target restarts both the handle and the text at the root. A relative target
      // continues from the folder that holds the link.
      if (target->starts_with('/')) {
        current = open_anchor("/", false);
        if (!current) return current;
        here = "/";
      }
      std::vector<step> leads;
      std::string_view rest = *target;
      while (!rest.empty()) {
        const auto slash = rest.find('/');
        // Each component is marked from_link, so a missing folder named by a link target is never
        // made. For example, "a/b/" yields "a" and "b", and "/x" yields "" then "x".
        leads.push_back({std::string(rest.substr(0, slash)), true});
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
      }
      todo.insert(todo.begin(), leads.begin(), leads.end());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return fail_here(ENOTDIR);
    // Folders are refused only under judged::links_and_folders; any other rule lets a foreign
    // folder be passed through.
    if (walk.rule == judged::links_and_folders && !passed) return refuse(EACCES);
    // For "..", openat has already moved the handle, and the text follows it: "/a/b" becomes "/a".
    here = next.name == ".." ? std::string(parent_path(here)) : join_path(here, next.name);
    current = std::move(opened);
  }
  if (current) walk.resolved = std::move(here);
  return current;
}

opened_folder open_own_way(std::string_view path, bool create, own_walk& walk) {
  if (!path.starts_with('/') || !is_system_path(path)) return failed(EINVAL);
  auto current = open_anchor("/", false);
  walk.resolved = "/";
  while (current && !path.empty()) {
    const auto slash = path.find('/');
    const std::string name(path.substr(0, slash));
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    // ".." is refused in the given path, although a link target met later may still contain it.
    if (name == "..") return failed(EINVAL);
    current = open_own_entry(*current, name, create, walk);
  }
  return current;
}

}  // namespace vantrel
