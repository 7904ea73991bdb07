#include "vantrel/core/data_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "vantrel/core/path_text.hpp"

namespace vantrel {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::optional<std::filesystem::path> password_entry_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

// The names of `path` but "." and empty ones.
std::vector<std::string_view> names_of(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (!name.empty() && name != ".") names.push_back(name);
  }
  return names;
}

std::string joined(std::string start, std::span<const std::string_view> names) {
  for (const auto name : names) start = join_path(start, name);
  return start.empty() ? std::string(".") : start;
}

}  // namespace

std::filesystem::path clean_spelling(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  const auto names = names_of(text);
  const std::string start = text.starts_with('/') ? "/" : "";
  const auto last_up = std::find(names.rbegin(), names.rend(), "..");
  if (last_up == names.rend()) return joined(start, names);
  // The system resolves ".." from where the names before it lead, links
  // followed: so does this, and keeps the names after it.
  const auto upto = static_cast<std::size_t>(names.rend() - last_up);
  std::error_code ec;
  const auto resolved =
      std::filesystem::weakly_canonical(joined(start, std::span(names).first(upto)), ec);
  if (ec) return path;
  const std::string_view resolved_text = resolved.native();
  std::string clean = joined(resolved_text.starts_with('/') ? "/" : "", names_of(resolved_text));
  for (const auto name : std::span(names).subspan(upto)) clean = join_path(clean, name);
  return clean;
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = non_empty_env("HOME")) {
    return clean_spelling(home);
  }
  if (auto home = password_entry_home()) return clean_spelling(*home);
  return std::nullopt;
}

std::filesystem::path data_folder() {
  // The XDG base-directory rules treat a relative value as unset.
  if (const char* data_home = non_empty_env("XDG_DATA_HOME"); data_home && *data_home == '/') {
    return clean_spelling(std::filesystem::path(data_home) / "Vantrel");
  }
  if (const char* home = non_empty_env("HOME")) {
    return clean_spelling(std::filesystem::path(home) / ".local" / "share" / "Vantrel");
  }
  if (auto home = password_entry_home()) {
    return clean_spelling(*home / "Vantrel");
  }
  return std::filesystem::path(".") / "Vantrel";
}

}  // namespace vantrel
