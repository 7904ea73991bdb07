#include "vantrel/core/data_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = non_empty_env("HOME")) {
    return std::filesystem::path(home);
  }
  return password_entry_home();
}

std::filesystem::path data_folder() {
  // The XDG base-directory rules treat a relative value as unset.
  if (const char* data_home = non_empty_env("XDG_DATA_HOME"); data_home && *data_home == '/') {
    return std::filesystem::path(data_home) / "Vantrel";
  }
  if (const char* home = non_empty_env("HOME")) {
    return std::filesystem::path(home) / ".local" / "share" / "Vantrel";
  }
  if (auto home = password_entry_home()) {
    return *home / "Vantrel";
  }
  return std::filesystem::path(".") / "Vantrel";
}

}  // namespace vantrel
