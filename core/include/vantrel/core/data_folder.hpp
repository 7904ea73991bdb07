#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "vantrel/core/result.hpp"

namespace vantrel {

// The user's home folder: $HOME when set and not empty, else the home folder of
// the current user's password database entry; absent when neither gives one.
// In its clean spelling (clean_spelling).
std::optional<std::filesystem::path> home_folder();

// Where the program keeps its database and its quarantine: $XDG_DATA_HOME (an
// absolute path), else $HOME/.local/share, else the home folder, else ".";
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

// Makes the data folder `folder` with the folders it lacks and refuses it
// when it, or one of `entries` in it, belongs to another user than the one
// the program runs as: such a folder's records may name any place, and the
// program would act on them with its own rights. The owners are read from the
// folder as opened, not from its name beforehand; a folder that the program
// makes is its own. Nothing is made before a ".." that the system cannot
// resolve: that fails with the system's error.
result<void> make_own_data_folder(const std::filesystem::path& folder,
                                  std::initializer_list<std::string_view> entries);

// Refuses `folder`, which the environment's `variable` names for the user
// ("The home folder" is `what` it is), when its way, as the system resolves
// it, passes a link or a folder of another user than the system or the one
// the program runs as (judged as open_own_way judges, ".." included): that
// user could lead the way, and all that the program reads, writes and moves
// there, anywhere, while the program acts with its own rights. The way is
// judged as far as it leads: a folder that does not exist yet is not refused.
result<void> check_own_way(std::string_view what, const std::filesystem::path& folder,
                           std::string_view variable);

}  // namespace vantrel
