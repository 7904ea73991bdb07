#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/data_folder.hpp"

namespace vantrel {

// The plan comes back from the page, so anything that ever runs script there
// could send any path. An item is moved only where a scan could have found it:
// at or below one of the folders a scan may walk now (the default targets and
// the demo workspace), reached without passing a link (the walk never follows
// one below its folder), by an absolute path without "." or ".." parts, and
// neither the program's data folder `data` (as the start judged it), nor in
// it, nor above it. The way from a folder to the item is checked again at the
// moment of its move.
class movable_paths {
 public:
  movable_paths(std::string_view language, const data_folder_handle& data);

  // Why `path` may not move; empty when it may.
  std::string refusal(std::string_view path) const;

  // The folders a scan may walk now, from which moves start.
  const std::vector<std::string>& roots() const { return m_roots; }

 private:
  std::vector<std::string> m_roots;
  std::vector<std::string> m_data;  // as configured, and without links
};

}  // namespace vantrel
