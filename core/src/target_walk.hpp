#pragma once

// The metadata pass behind `scan`: one walk of a target that yields, in walk
// order (each folder before its contents), the entries big enough for a rule,
// folders with the total of their whole subtree.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/datetime.hpp"
#include "vantrel/core/scanner.hpp"

namespace vantrel::detail {

// A path reduced to its components ("a//b/./c/" and "a/b/c" are one key), so
// that a reported folder covers its own subtree and not a sibling whose name
// merely starts with its own.
std::string component_key(std::string_view path);

// The folders reported so far in one scan, with their totals.
class reported_folders {
 public:
  void add(std::string_view path, std::uint64_t total);
  // `path` is a reported folder or lies below one.
  bool covers(std::string_view path) const;
  std::optional<std::uint64_t> total_of_key(std::string_view key) const;
  // Some reported folder lies strictly below `path`.
  bool any_below(std::string_view path) const;

 private:
  std::map<std::string, std::uint64_t, std::less<>> m_totals;
};

struct walk_candidate {
  std::string path;                 // bytes, joined from the target's path
  std::optional<std::string> name;  // bytes of the last component
  bool folder = false;
  std::uint64_t bytes = 0;            // a file's length, a folder's total
  std::optional<date_time> modified;  // files only; folders are asked later
};

struct walk_limits {
  std::uint64_t max_depth;
  scan_thresholds thresholds;
};

// Walks `root` (followed when it is a link; nothing below it is) to the end of
// its subtree, so that every folder within `max_depth` gets its total, and
// returns the files within `max_depth` that reach the file threshold and the
// named folders within it whose total reaches the folder threshold. Folders
// that `earlier` reports are not entered again: their recorded total stands in.
// The folder that `excluded_route` leads to, component by component from
// `root`, is neither entered nor counted; an empty route excludes nothing.
std::vector<walk_candidate> walk_target(const std::string& root, const walk_limits& limits,
                                        const reported_folders& earlier,
                                        const std::vector<std::string>& excluded_route);

}  // namespace vantrel::detail
