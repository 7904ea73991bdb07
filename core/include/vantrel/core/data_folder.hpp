#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/own_way.hpp"
#include "vantrel/core/result.hpp"

namespace vantrel {

// The user's home folder: $HOME when it is an absolute path, else the home
// folder of the current user's password database entry; absent when neither
// gives one. In its clean spelling (clean_spelling). A relative $HOME is taken
// as unset, as the base-directory rules take a relative $XDG_DATA_HOME: it
// would name a folder below wherever the program happens to start.
std::optional<std::filesystem::path> home_folder();

// Where the program keeps its database and its quarantine: $XDG_DATA_HOME (an
// absolute path), else $HOME/.local/share ($HOME an absolute path), else the
// home folder of the password database entry, else ".";
// joined with "Vantrel", in its clean spelling. Creates nothing; callers
// create what they need.
std::filesystem::path data_folder();

// The folders that moves start from, and so every path recorded below them,
// are spelled one way however the environment spells them: without "." or
// empty names, and with ".." resolved as the system resolves it (after a link,
// ".." leads to the parent of the link's target, not of the link), which
// resolves the links before it as well. Links elsewhere keep their names. A
// path whose ".." the system cannot resolve (after a missing folder, a file or
// a link that leads nowhere) stays as it is, so that nothing is found or moved
// below it, as the system finds nothing there.
std::filesystem::path clean_spelling(const std::filesystem::path& path);

// The data folder as the start opened and judged it. Everything the program
// keeps there is reached from this folder, never from its path again; where a
// path must be handed on (to SQLite), `resolved` is one that nobody else can
// make lead elsewhere.
class data_folder_handle {
 public:
  data_folder_handle(folder_handle folder, std::filesystem::path path, std::string resolved)
      : m_folder(std::move(folder)), m_path(std::move(path)), m_resolved(std::move(resolved)) {}

  const folder_handle& folder() const { return m_folder; }
  // As the environment gave it, in its clean spelling: the records name it so.
  const std::filesystem::path& path() const { return m_path; }
  // The absolute path of the same folder without a link on it, whose every
  // folder belongs to the system or to the user the program runs as.
  const std::string& resolved() const { return m_resolved; }

 private:
  folder_handle m_folder;
  std::filesystem::path m_path;
  std::string m_resolved;
};

// Opens the data folder `folder` (a relative one from the current folder),
// making the folders it lacks with mode 0700, and judges it:
// - The way to it passes only links and folders of the system or of the
//   user the program runs as (own_way.hpp): anyone else could repoint that
//   way while the program runs, and its records and moves would then be
//   another user's to choose. Those of others on the way to the home of this
//   user's password entry pass too, where that home is this user's own
//   folder: their owners can already put another home in its place.
// - It, and each of `files` and `entries` in it, belongs to that user:
//   another user's folder's records may name any place, and the program
//   would act on them with its own rights. Each entry is judged as itself,
//   never by what a link there leads to, and a link of anyone else is
//   refused. `files` are the database's, which SQLite opens without
//   following a link: a link there, even the user's own, is refused here with
//   a sentence that names it rather than left to fail as an unopenable
//   database; `entries` are reached only through the folder without
//   following a link, which refuses the user's own link in its turn.
// Others lose their access to it (its mode keeps only the owner's bits), so
// that nobody else reads the records or holds a lock in it. Nothing is made
// before a ".." that the system cannot resolve: that fails with the system's
// error. A refusal, or an entry on the way that cannot be looked up or made,
// fails with a sentence that names the entry and a way out that the user
// can take.
result<data_folder_handle> open_data_folder(const std::filesystem::path& folder,
                                            std::initializer_list<std::string_view> files,
                                            std::initializer_list<std::string_view> entries = {});

// Takes the group's and others' access away from the folder `name` in `at`
// (".": `at` itself, whose handle may not change modes), opened through no
// link, where it is the runner's own; best effort, as close_to_others.
void close_own_folder_to_others(int at, const char* name);

// Takes the group's and others' access away from the entry open at `fd`,
// whose status is `st`, where they have any, keeping its owner's and special
// bits: the program's own folders and files hold every original and
// quarantined path. Best effort: a file system without modes keeps what it
// has.
void close_to_others(int fd, const struct stat& st);

// The links and folders of other users on the way to the home of this user's
// password entry, where that home is this user's own folder: their owners
// can already put another home in its place, so a walk passes them
// (own_walk::passed).
std::vector<entry_id> way_to_own_home();

// "belongs to user 4242, not to user 0 (root), who runs the program": how
// the sentences that refuse another user's entry name its owner and the
// runner (an account's name beside the number where the system has one).
std::string owned_not_by_runner(uid_t owner);

// Refuses `folder`, which the environment's `variable` names for the user
// ("The home folder" is `what` it is), when its way, as the system resolves
// it, passes a link or a folder of another user than the system or the one
// the program runs as (judged as open_own_way judges, ".." included): that
// user could lead the way, and all that the program reads, writes and moves
// there, anywhere, while the program acts with its own rights. Those on the
// way to the home of this user's password entry pass, as for the data
// folder. The way is judged as far as it leads: a folder that does not exist
// yet is not refused.
result<void> check_own_way(std::string_view what, const std::filesystem::path& folder,
                           std::string_view variable);

}  // namespace vantrel
