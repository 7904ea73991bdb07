#pragma once

// Real folders and files for the engine's tests: a fresh folder per test,
// sparse files (large lengths, no disk), set modification times and
// environment variables restored afterwards.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "vantrel/core/datetime.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::testing {

constexpr std::uint64_t mib = 1ULL << 20;

// A sparse file of `length` bytes, with its parent folders.
inline std::filesystem::path make_file(const std::filesystem::path& path, std::uint64_t length) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  const int truncated = ::ftruncate(fd, static_cast<off_t>(length));
  ::close(fd);
  if (truncated != 0) throw std::system_error(errno, std::generic_category(), path.string());
  return path;
}

inline std::filesystem::path make_folder(const std::filesystem::path& path) {
  std::filesystem::create_directories(path);
  return path;
}

// Sets the last write time of `path` itself (a link is not followed).
inline void set_modified(const std::filesystem::path& path, date_time when) {
  const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                             {.tv_sec = when.seconds, .tv_nsec = when.nanos}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::system_error(errno, std::generic_category(), path.string());
  }
}

inline date_time days_ago(std::int64_t days) {
  date_time now = utc_now();
  now.seconds -= days * 86'400;
  return now;
}

// Sets (or with nullopt unsets) an environment variable for one scope.
class scoped_env {
 public:
  scoped_env(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;
  ~scoped_env() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

}  // namespace vantrel::testing
