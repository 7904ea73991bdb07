#pragma once

// SQLite's unix VFS reaches each file by its path text, at every call: the
// database when it opens it, the journal when it probes, makes and removes
// it, the folder when it syncs it. Where a parent of the data folder lets
// others rename its entries (a ~/.local/share left at 0777), that text may
// lead to another user's folder between any two of those calls. While a
// store connection is in use on a thread, SQLite's calls on that thread reach
// every entry of its data folder from the folder that the start opened and
// judged, never a link in it, and take the folders above it as the folders
// without links that the start found them to be.

#include <memory>

#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/result.hpp"

namespace vantrel::sqlite {

// The data folder whose paths SQLite reaches from its handle on this thread,
// for as long as the scope lives; scopes may nest and overlap.
class folder_scope {
 public:
  explicit folder_scope(std::shared_ptr<const data_folder_handle> data);
  folder_scope(folder_scope&& other) noexcept = default;
  folder_scope& operator=(folder_scope&&) = delete;
  folder_scope(const folder_scope&) = delete;
  folder_scope& operator=(const folder_scope&) = delete;
  ~folder_scope();

 private:
  std::shared_ptr<const data_folder_handle> m_data;
};

// Puts the calls above in the place of SQLite's own, once for the process;
// fails where the unix VFS does not let them be replaced, since its calls
// would then go by the text alone.
result<void> reach_data_folders_by_handle();

// The name of the VFS whose calls are replaced.
inline constexpr const char* folder_vfs = "unix";

}  // namespace vantrel::sqlite
