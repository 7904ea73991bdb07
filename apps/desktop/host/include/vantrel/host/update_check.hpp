#pragma once

// Asks the release service for the latest release and compares its tag with
// the program's own version, as text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/result.hpp"

namespace vantrel {

inline constexpr std::string_view program_version = "1.0.1";

struct UpdateInfo {
  std::string currentVersion;
  std::optional<std::string> latestVersion;
  bool available = false;
  std::optional<std::string> releaseUrl;
  std::vector<std::string> notes;

  std::string to_json() const;
};

void write_json(std::string& out, const UpdateInfo& value);

// The part of the release service's answer that is read; its own key names.
struct GithubRelease {
  std::string tag_name;
  std::string html_url;
  std::optional<std::string> body;

  static result<GithubRelease> from_json(std::string_view text);
};

inline constexpr std::string_view release_api_base = "https://api.github.com";
inline constexpr std::string_view release_web_base = "https://github.com";

// Where the release service is reached. The program always uses the
// defaults; tests point it at a server of their own.
struct release_service {
  std::string api_base{release_api_base};
  std::string web_base{release_web_base};
  std::chrono::milliseconds timeout = std::chrono::seconds(12);
};

// An answer for every status the service gives; an error only when the
// service cannot be asked or its release cannot be read.
result<UpdateInfo> check_for_updates(std::string_view language,
                                     const release_service& service = {});

}  // namespace vantrel
