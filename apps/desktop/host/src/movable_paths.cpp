/*
 * Decides whether a path sent for a move may be moved. The constructor collects the roots a scan
 * may walk (the default targets and the demo workspace) and the data folder in its configured and
 * link-resolved forms. `refusal` splits the path into plain parts and tries each root that is a
 * part-wise prefix of it. For each such root, `refusal_below` checks that no folder between the
 * root and the item is a link, and that the item neither holds nor lies in the data folder. The
 * first root under which the path passes ends the search with an empty answer.
 */
#include "movable_paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "vantrel/core/path_text.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/targets.hpp"

namespace vantrel {

namespace {

// A path split at its separators; none unless it is absolute and free of "."
// and ".." parts.
std::optional<std::vector<std::string_view>> plain_parts(std::string_view path) {
  // Relative paths give none, so `refusal` treats them as lying outside every root.
  if (!path.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // With no slash left the rest is consumed. For example, "/a//b/" yields "a" and "b", since the
    // empty parts between doubled or trailing slashes are skipped below.
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (part.empty()) continue;
    if (part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
  }
  return parts;
}

bool starts_with(const std::vector<std::string_view>& path,
                 const std::vector<std::string_view>& start) {
  // Compares whole parts rather than text, so "/h/ab" is not taken to lie under "/h/a".
  return path.size() >= start.size() && std::equal(start.begin(), start.end(), path.begin());
}

std::string resolved_text(const std::filesystem::path& path) {
  std::error_code ec;
  // On error the path is used as given, so the second form then equals the first.
  const auto resolved = std::filesystem::weakly_canonical(path, ec);
  return path_text((ec ? path : resolved).native());
}

std::string refusal_below(const std::string& root, std::span<const std::string_view> below,
                          const std::vector<std::string>& data_forms) {
  std::string walked = root;
  // The second form starts from the root with its links resolved and gets the same parts appended.
  // A data folder reached through a link in the root is then still recognised.
  std::string resolved = resolved_text(root);
  for (std::size_t i = 0; i < below.size(); ++i) {
    walked = join_path(walked, below[i]);
    resolved = join_path(resolved, below[i]);
    struct stat st {};
    // The last part, the item itself, is never tested, so an item that is a link moves as the
    // link. Only the folders passed on the way must not be links. A part that `lstat` cannot find
    // is not refused here.
    if (i + 1 < below.size() && ::lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    }
  }
  for (const auto& data : data_forms) {
    // A data form that is relative or holds "." or ".." gives none and matches nothing.
    const auto data_parts = plain_parts(data);
    for (const auto* form : {&walked, &resolved}) {
      const auto parts = plain_parts(*form);
      // Either direction refuses: the item lies in the data folder, or the data folder lies in the
      // item. Equal paths match both.
      if (data_parts && parts
          && (starts_with(*parts, *data_parts) || starts_with(*data_parts, *parts))) {
        return "The program's data folder, what it holds and what holds it are never moved";
      }
    }
  }
  return {};
}

}  // namespace

movable_paths::movable_paths(std::string_view language, const data_folder_handle& data) {
  for (const auto& target : default_targets(false, language)) m_roots.push_back(target.path);
  m_roots.push_back(path_text(demo_workspace_path().native()));
  m_data = {path_text(data.path().native()), path_text(data.resolved())};
}

std::string movable_paths::refusal(std::string_view path) const {
  if (!is_system_path(path)) return "The path holds a NUL character";
  const auto item = plain_parts(path);
  // Targets may lie inside one another (Temp in the local application data
  // folder): any one through which a walk could reach the item will do.
  std::string refused(outside_walked_folders);
  for (const auto& root : m_roots) {
    const auto root_parts = plain_parts(root);
    if (!item || !root_parts || !starts_with(*item, *root_parts)) continue;
    // The parts below the root. For example, root "/h/Projects" (2 parts) and item
    // "/h/Projects/web/dist" give "web" and "dist".
    refused = refusal_below(root, std::span(*item).subspan(root_parts->size()), m_data);
    // A refusal does not end the search, since another root nested differently may still reach the
    // item. The last refusal found is returned.
    if (refused.empty()) break;
  }
  return refused;
}

}  // namespace vantrel
