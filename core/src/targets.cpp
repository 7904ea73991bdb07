/*
 * Builds the scan targets offered to the user: one demo workspace in demo mode; otherwise the
 * seven home-folder rows when a home folder is found, followed by Temp and the base itself from
 * LOCALAPPDATA when that variable is usable; or one target per caller-supplied path. Labels come
 * from translate in the requested language. Each target's exists flag is read from disk once, when
 * make_target builds it. check_own_target_bases passes the same two bases to check_own_way.
 */
#include "vantrel/core/targets.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/texts.hpp"

namespace vantrel {
namespace {

// first and then second, when present, are joined onto the home path, so the codex row gives
// <home>/.codex/backup.
struct default_row {
  const char* id;
  const char* label_key;
  const char* first;
  const char* second;  // nullptr when the row has one component
  bool selected;
};

// Their order is the order of the returned targets; only the first three start selected.
constexpr default_row home_rows[] = {
    {"downloads", "target.downloads", "Downloads", nullptr, true},
    {"codex-backup", "target.codexBackups", ".codex", "backup", true},
    {"claude-backup", "target.claudeBackups", ".claude", "backup", true},
    {"developer", "target.developerProjects", "Developer", nullptr, false},
    {"projects", "target.projects", "Projects", nullptr, false},
    {"code", "target.code", "Code", nullptr, false},
    {"workspace", "target.workspace", "workspace", nullptr, false},
};

// stat follows links, so a link whose target is gone counts as absent; paths that is_system_path
// rejects are never stat-ed.
bool has_metadata(const std::string& path) {
  if (!is_system_path(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

ScanTarget make_target(std::string id, std::string label, const std::string& path,
                       std::string kind) {
  // Demo targets list macos and windows, all others windows only; selectedByDefault starts true
  // for callers to override.
  std::vector<std::string> platform = kind == "demo" ? std::vector<std::string>{"macos", "windows"}
                                                     : std::vector<std::string>{"windows"};
  return ScanTarget{.id = std::move(id),
                    .label = std::move(label),
                    .path = path_text(path),
                    .kind = std::move(kind),
                    .platform = std::move(platform),
                    .selectedByDefault = true,
                    .exists = has_metadata(path)};
}

// Linux lets the variable be set to "", which would turn both targets into
// paths relative to the current folder; an empty value counts as unset.
std::optional<std::string> local_app_data() {
  const char* value = std::getenv("LOCALAPPDATA");
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  // Moves start from these folders: one spelling, as the home's (clean_spelling).
  return clean_spelling(value).native();
}

}  // namespace

std::filesystem::path demo_workspace_path() {
  return VANTREL_DEMO_WORKSPACE;
}

std::vector<ScanTarget> default_targets(bool demo, std::string_view language) {
  std::vector<ScanTarget> targets;
  if (demo) {
    targets.push_back(make_target("demo-workspace",
                                  std::string(translate(language, "target.demoWorkspace")),
                                  demo_workspace_path().string(), "demo"));
    return targets;
  }
  if (auto home = home_folder()) {
    for (const auto& row : home_rows) {
      std::string path = join_path(home->native(), row.first);
      if (row.second != nullptr) path = join_path(path, row.second);
      ScanTarget target =
          make_target(row.id, std::string(translate(language, row.label_key)), path, "user");
      target.selectedByDefault = row.selected;
      targets.push_back(std::move(target));
    }
  }
  if (auto base = local_app_data()) {
    targets.push_back(make_target("windows-temp", std::string(translate(language, "target.temp")),
                                  join_path(*base, "Temp"), "platform"));
    targets.push_back(make_target("windows-local",
                                  std::string(translate(language, "target.localAppData")), *base,
                                  "platform"));
  }
  return targets;
}

result<void> check_own_target_bases() {
  if (auto home = home_folder()) {
    // A home failure returns at once, so LOCALAPPDATA is checked only after home passes or is
    // absent; with neither set the result is success.
    if (auto own = check_own_way("The home folder", *home, "HOME"); !own) return own;
  }
  if (auto base = local_app_data()) {
    return check_own_way("The local application-data folder", *base, "LOCALAPPDATA");
  }
  return {};
}

std::vector<ScanTarget> custom_targets(std::vector<std::string> paths) {
  std::vector<ScanTarget> targets;
  targets.reserve(paths.size());
  // Ids follow input position, e.g. two paths give custom-0 and custom-1 even when the paths are
  // equal; a path with no last component is its own label.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    const auto name = last_component(path);
    targets.push_back(make_target("custom-" + std::to_string(i),
                                  path_text(name ? *name : std::string_view(path)), path,
                                  "custom"));
  }
  return targets;
}

}  // namespace vantrel
