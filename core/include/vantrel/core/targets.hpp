#pragma once

// The folders a scan may walk: the default list, the demo list and a list of
// folders named explicitly. Building a list reads metadata only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"

namespace vantrel {

// With `demo`, the demo workspace alone. Otherwise the seven folders under the
// home folder (when there is one), then LOCALAPPDATA's Temp and LOCALAPPDATA
// itself (when the variable is set, not empty and valid UTF-8).
std::vector<ScanTarget> default_targets(bool demo, std::string_view language);

// Refuses the home folder or LOCALAPPDATA, the folders that the default
// targets lie in, when another user may lead the way to it (check_own_way):
// the scan folders are taken by their text, at the scan, at each move and at
// each restore, so their way must be one that only the system or this user
// can change, as a start with another user's HOME (as sudo may leave it)
// would not have.
result<void> check_own_target_bases();

// One target per path, in order, with ids "custom-0", "custom-1", ...
std::vector<ScanTarget> custom_targets(std::vector<std::string> paths);

// The source tree's fixtures/demo-workspace, fixed when the program is built.
std::filesystem::path demo_workspace_path();

}  // namespace vantrel
