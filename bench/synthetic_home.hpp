#pragma once

#include <cstdint>
#include <filesystem>

namespace vantrel::bench {

struct home_summary {
  std::uint64_t entries = 0;  // files, folders and links below the home
  std::uint64_t bytes = 0;    // summed file lengths (sparse: no disk behind them)
};

inline constexpr std::uint32_t max_scale = 16;

// A developer's home of about 350,000 entries times `scale`: JavaScript
// projects with node_modules, dist and build, Rust projects with target,
// Downloads with installers, AI-tool backups and an AppData/Local tree for
// LOCALAPPDATA. A larger scale holds more of each kind of folder at the same
// depths, in the same top-level folders, so the focused targets stay the same.
// Deterministic; large files are sparse. `home` must not exist yet.
home_summary make_synthetic_home(const std::filesystem::path& home, std::uint32_t scale = 1);

// The folder LOCALAPPDATA names inside such a home.
inline std::filesystem::path local_app_data_of(const std::filesystem::path& home) {
  return home / "AppData" / "Local";
}

}  // namespace vantrel::bench
