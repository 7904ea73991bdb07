#pragma once

// The folders a scan may walk: the default list, the demo list and a list of
// folders named explicitly. Building a list reads metadata only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/records.hpp"

namespace vantrel {

// With `demo`, the demo workspace alone. Otherwise the seven folders under the
// home folder (when there is one), then LOCALAPPDATA's Temp and LOCALAPPDATA
// itself (when the variable is set, not empty and valid UTF-8).
std::vector<ScanTarget> default_targets(bool demo, std::string_view language);

// One target per path, in order, with ids "custom-0", "custom-1", ...
std::vector<ScanTarget> custom_targets(std::vector<std::string> paths);

// The source tree's fixtures/demo-workspace, fixed when the program is built.
std::filesystem::path demo_workspace_path();

}  // namespace vantrel
