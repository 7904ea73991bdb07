#pragma once

// Moves whose way is checked at the moment they happen. Each end of a move is
// reached from a folder handle: the anchor, a folder taken as the system
// resolves it (as a scan takes its target), and below it one folder after
// another, none of them a link. A link that takes the place of a folder
// between a check and a move makes the move fail instead of leading it
// somewhere else. An anchor that a restore finds by walking to it is the
// folder that the walk checked, kept open, never its text resolved again.

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

namespace vantrel {

// An open folder, closed with its owner.
class folder_handle {
 public:
  folder_handle() = default;
  explicit folder_handle(int fd) : m_fd(fd) {}
  folder_handle(folder_handle&& other) noexcept;
  folder_handle& operator=(folder_handle&& other) noexcept;
  folder_handle(const folder_handle&) = delete;
  folder_handle& operator=(const folder_handle&) = delete;
  ~folder_handle();

  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

// A place as the moves reach it: `below` holds at least the entry's own name,
// after the names of the folders that lead to it from `anchor`.
struct anchored_path {
  std::string anchor;
  std::vector<std::string> below;
  // Set for a place that lies below no current root: on the way from the
  // anchor, a link or a folder that belongs to the system or to this user is
  // passed, any other refused (anchor_for_restore).
  bool own_entries = false;
  // Set where anchor_for_restore walked to the anchor: the folder that its
  // walk checked, from which the moves start, so that nothing resolves the
  // anchor's text again after the check. With `reached_holds_anchor`, it is
  // the folder that holds the anchor, a scan folder's entry, which is then
  // opened by its name as a scan opens its folder (its own link followed).
  folder_handle reached;
  bool reached_holds_anchor = false;

  // The folders between the anchor and the entry.
  std::span<const std::string> folders() const { return std::span(below).first(below.size() - 1); }
  const std::string& name() const { return below.back(); }
};

// `path` below the longest of `roots` that holds it, name by name; a root that
// is itself the path is anchored at its parent. Absent when no root holds it,
// when it holds "..", or when the system cannot take it (is_system_path).
std::optional<anchored_path> anchor_below(std::string_view path,
                                          std::span<const std::string> roots);

// Where a restore reaches an original place `path`; absent when it holds ".."
// or is relative. See the definition for the three ways, tried in order.
std::optional<anchored_path> anchor_for_restore(std::string_view path,
                                                std::span<const std::string> roots);

// A link or a folder of another user than the system or the one the program
// runs as, which stopped a walk that judges owners (own_way.hpp): whoever
// owns it can lead a way through it anywhere.
struct foreign_entry {
  std::string path;  // where the walk met it, spelled as `own_walk::resolved` goes
  uid_t owner = 0;
  bool link = false;
};

// The text for a failure `code` to reach `place`: the system's, or, where a
// link that leads nowhere stands in for a folder on the way (the system says
// "File exists" when asked to make that folder), that link and its target;
// where the way below no current root was `refused` (open_parent), the link
// or folder of another user that stopped it, and that user.
std::string way_failure(const anchored_path& place, const std::error_code& code,
                        const std::optional<foreign_entry>& refused = std::nullopt);

using opened_folder = tl::expected<folder_handle, std::error_code>;

// The anchor, links in it followed. With `create`, it is made first with the
// folders it lacks.
opened_folder open_anchor(const std::string& folder, bool create);

// The folder that `names` lead to from `from`, each a folder and none a link:
// one openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH, or, where the kernel
// lacks it, one O_NOFOLLOW open after the other. With `create`, each missing
// folder is made on the way and then opened the same way.
opened_folder open_below(const folder_handle& from, std::span<const std::string> names,
                         bool create);

// The folder that holds `place`'s entry. Where the way below no current root
// stops at a link or folder of another user, that entry, as the walk judged
// it, goes to `refused`.
opened_folder open_parent(const anchored_path& place, bool create,
                          std::optional<foreign_entry>* refused = nullptr);

namespace detail {
// open_below without openat2, as on a kernel that lacks it.
opened_folder open_below_one_by_one(const folder_handle& from, std::span<const std::string> names,
                                    bool create);
}  // namespace detail

}  // namespace vantrel
