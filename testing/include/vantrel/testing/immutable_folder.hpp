#pragma once

// A folder whose entries cannot change for one scope, to make the moves and
// removals in it fail as they do on a real system.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace vantrel::testing {

// Sets the immutable flag on a folder for one scope, where the file system and
// the process's privileges allow it.
class immutable_folder {
 public:
  explicit immutable_folder(const std::filesystem::path& path)
      : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_flags) != 0) return;
    int flags = m_flags | FS_IMMUTABLE_FL;
    m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  immutable_folder(const immutable_folder&) = delete;
  immutable_folder& operator=(const immutable_folder&) = delete;
  ~immutable_folder() {
    if (m_set) (void)::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
    if (m_fd >= 0) ::close(m_fd);
  }
  bool set() const { return m_set; }

 private:
  int m_fd;
  int m_flags = 0;
  bool m_set = false;
};

}  // namespace vantrel::testing
