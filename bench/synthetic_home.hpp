#pragma once

#include <cstdint>
#include <filesystem>

namespace vantrel::bench {

struct home_summary {
  std::uint64_t entries = 0;  // files, folders and links below the home
  std::uint64_t bytes = 0;    // summed file lengths (sparse: no disk behind them)
};

// A developer's home of about 350,000 entries: JavaScript projects with
// node_modules, dist and build, Rust projects with target, Downloads with
// installers, AI-tool backups and an AppData/Local tree for LOCALAPPDATA.
// Deterministic; large files are sparse. `home` must not exist yet.
home_summary make_synthetic_home(const std::filesystem::path& home);

// The folder LOCALAPPDATA names inside such a home.
inline std::filesystem::path local_app_data_of(const std::filesystem::path& home) {
  return home / "AppData" / "Local";
}

}  // namespace vantrel::bench
