#pragma once

// Ways that nobody else can change. A way passes only links and folders that
// belong to the system (root) or to the user the program runs as: nobody
// else can make them, repoint them or put something in their place, so what
// a walk finds there stays what it found, even where the way is later taken
// by its text (as SQLite takes a database's path). Each entry is judged as
// opened, never by its name beforehand.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/checked_move.hpp"

namespace vantrel {

// Whether the system or this user made the entry: one that belongs to root
// or to the user the program runs as (or was handed to this user by the
// system's administrator).
bool own_entry(const struct stat& st);

// Which entries a walk judges by their owner.
enum class judged {
  nothing,            // every entry is passed; those of anyone else are noted
  links,              // a link of anyone else is refused (ELOOP)
  links_and_folders,  // and a folder of anyone else is not entered (EACCES)
};

// One entry as the file system knows it, whatever its name.
struct entry_id {
  dev_t device;
  ino_t inode;
  bool operator==(const entry_id&) const = default;
};

// One walk's state across its steps.
struct own_walk {
  judged rule = judged::links_and_folders;
  // Links followed so far, across the walk; more than the system's own bound
  // (40) fail with ELOOP.
  int links = 0;
  // Where the walk stands, as a path without links (each followed link
  // replaced by where it led); meaningful for a walk that starts at "/".
  std::string resolved = "/";
  // Set when an entry of another user stopped the walk.
  std::optional<foreign_entry> refused;
  // The mode of each folder that `create` makes (before the umask).
  mode_t made_mode = 0777;
  // Entries of other users that are passed as if they were this user's own.
  std::vector<entry_id> passed;
  // With judged::nothing: the links and folders of other users on the way.
  std::vector<entry_id> others_met;
  // Where the walk failed for a reason of the system's (a name it could not
  // look up, open or make): the entry, spelled as `resolved` goes.
  std::string failed_at;
};

// The system's own bound on the links one lookup follows.
inline constexpr int max_links = 40;

// The target of the link open at `fd` (opened with O_PATH | O_NOFOLLOW).
tl::expected<std::string, std::error_code> read_link(int fd);

// The folder that the plain name `name` leads to from `at`, as the system
// resolves it, but with each link met on the way (in the name or in the
// targets it leads through) and, by `walk.rule`, each folder judged by its
// owner. With `create`, the name itself is made where it is missing (never a
// link's missing target, which the system would not make either).
opened_folder open_own_entry(const folder_handle& at, const std::string& name, bool create,
                             own_walk& walk);

// The folder that the absolute `path` leads to, walked from "/" with
// open_own_entry, name by name; `walk.resolved` then names it without links.
// Fails with EINVAL for a relative path or one that holds "..".
opened_folder open_own_way(std::string_view path, bool create, own_walk& walk);

}  // namespace vantrel
