#pragma once

#include <filesystem>
#include <optional>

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
// path whose ".." the system cannot resolve stays as it is.
std::filesystem::path clean_spelling(const std::filesystem::path& path);

}  // namespace vantrel
