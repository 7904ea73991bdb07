#pragma once

#include <filesystem>
#include <optional>

namespace vantrel {

// The user's home folder: $HOME when set and not empty, else the home folder of
// the current user's password database entry; absent when neither gives one.
std::optional<std::filesystem::path> home_folder();

// Where the program keeps its database and its quarantine: $XDG_DATA_HOME (an
// absolute path), else $HOME/.local/share, else the home folder, else ".";
// joined with "Vantrel". Creates nothing; callers create what they need.
std::filesystem::path data_folder();

}  // namespace vantrel
