#pragma once

// A fresh folder for one test, removed with everything in it afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantrel::testing {

// The name holds digits only, so no path test of the scanner's rules ("old",
// "docker", "cache") can match the folder's own name by chance.
class temp_folder {
 public:
  temp_folder() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      m_path = base / ("vantrel-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      if (::mkdir(m_path.c_str(), 0700) == 0) break;
    }
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  ~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return m_path / relative;
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace vantrel::testing
