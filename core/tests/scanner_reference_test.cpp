// The scanner gathers its facts in one pass. Its results must equal those of
// the plain definition: a pre-order walk that examines each entry in turn and
// walks a folder's whole subtree again for its total. This test keeps that
// plain definition and compares both over random trees.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <set>

#include "disk_fixture.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/scanner.hpp"
#include "vantrel/core/targets.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::mib;
using testing::temp_folder;

// Returns the entry names of a folder in the order readdir yields them, without "." and "..", and
// an empty list when the folder cannot be opened.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Sums regular file sizes over the whole subtree with no depth limit; lstat keeps symlinks from
// being followed, so the links to ".." made by grow cannot loop, and entries that fail lstat add
// nothing.
std::uint64_t plain_total(const std::string& folder) {
  std::uint64_t total = 0;
  for (const auto& name : listing(folder)) {
    const std::string path = join_path(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    if (S_ISDIR(st.st_mode)) total += plain_total(path);
  }
  return total;
}

struct plain_finding {
  std::string path;
  FindingCategory category;
  std::uint64_t bytes;
  // The defaulted equality compares path, category and bytes, so ASSERT_EQ on vectors checks all
  // three fields and the order of findings.
  friend bool operator==(const plain_finding&, const plain_finding&) = default;
};

class plain_scanner {
 public:
  plain_scanner(bool demo, std::uint64_t max_depth) : m_demo(demo), m_max_depth(max_depth) {}

  // Examines an entry before its children, giving pre-order. Only a target (depth 0) is resolved
  // with stat, so a target that is a link to a folder is entered, while links found inside are
  // not.
  void walk(const std::string& path, std::uint64_t depth) {
    examine(path);
    struct stat st {};
    const bool descend = depth == 0 ? ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                                    : ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // With max depth 1, a target's children are examined but not its grandchildren; a folder's
    // bytes still cover its whole subtree through plain_total.
    if (!descend || depth >= m_max_depth) return;
    for (const auto& name : listing(path)) walk(join_path(path, name), depth + 1);
  }

  std::vector<plain_finding> findings;

 private:
  // Compares whole path components, so a reported "/t/build" covers "/t/build" and "/t/build/x"
  // but not "/t/buildx"; a path shorter than the folder stops the match before the folder's end.
  bool covered(const std::string& path) const {
    const fs::path p(path);
    for (const auto& folder : m_reported) {
      auto [end, unused] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
      if (end == folder.end()) return true;
    }
    return false;
  }

  void examine(const std::string& path) {
    if (covered(path)) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    const std::string text = path_text(path);
    const std::string lowered = lowered_path_text(text);
    const auto name = last_component(path);
    const std::string name_text = name ? path_text(*name) : std::string();
    const std::string lowered_name = lower_case(name_text);
    const bool folder = S_ISDIR(st.st_mode);
    // A folder with no last component is never matched against the folder rules.
    if (folder && !name) return;
    entry_facts facts{
        .name = name ? std::optional<std::string_view>(name_text) : std::nullopt,
        .lowered_name = lowered_name,
        .lowered_path = lowered,
        .bytes = folder ? plain_total(path) : static_cast<std::uint64_t>(st.st_size),
        .modified = date_time{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
    // A folder sees whether a Cargo.toml exists in its parent, that is beside it, not inside it.
    if (folder) {
      struct stat manifest {};
      facts.cargo_toml_beside =
          ::stat(join_path(parent_path(path), "Cargo.toml").c_str(), &manifest) == 0;
    }
    const auto rule =
        folder ? match_folder_rules(facts, m_demo) : match_file_rules(facts, m_demo, utc_now());
    // A path text already reported is dropped, so targets that overlap or repeat the same folder
    // give one finding for it.
    if (!rule || !m_texts.insert(text).second) return;
    // Recording the folder makes covered skip everything under it, both later in this walk and in
    // later targets.
    if (folder) m_reported.emplace_back(path);
    findings.push_back({text, rule->category, facts.bytes});
  }

  bool m_demo;
  std::uint64_t m_max_depth;
  std::vector<fs::path> m_reported;
  std::set<std::string> m_texts;
};

// Builds a random tree of up to seven entries per folder: about 40% folders while depth is below
// 6, 50% files and 10% links to the parent. Names repeat on purpose, so a folder can be grown
// twice.
void grow(std::mt19937& random, const fs::path& folder, int depth) {
  static const char* const folder_names[] = {
      "dist",    "build",  "Temp",   "caches", "target", "src",    "node_modules", "docker",
      "Library", "Caches", "VMware", "vm.pvm", "backup", ".codex", "out",          "pkg"};
  static const char* const file_names[] = {"a.bin",      "setup.exe",   "movie (1).mkv",
                                           "Cargo.toml", "disk.vhdx",   "notes.txt",
                                           "old.zip",    "b (copy).iso"};
  // Sizes include zero and values on both sides of 5 MiB.
  static const std::uint64_t sizes[] = {0, mib, 3 * mib, 5 * mib - 1, 5 * mib, 6 * mib, 9 * mib};
  const int entries = static_cast<int>(random() % 8);
  for (int i = 0; i < entries; ++i) {
    const auto pick = random() % 10;
    if (pick < 4 && depth < 6) {
      const fs::path child = folder / folder_names[random() % std::size(folder_names)];
      fs::create_directories(child);
      grow(random, child, depth + 1);
    } else if (pick < 9) {
      testing::make_file(folder / file_names[random() % std::size(file_names)],
                         sizes[random() % std::size(sizes)]);
    } else {
      std::error_code ignored;  // a name already taken keeps what it holds
      fs::create_symlink("..", folder / ("link" + std::to_string(i)), ignored);
    }
  }
}

TEST(ScannerReference, OnePassEqualsThePlainDefinition) {
  std::size_t total_found = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    temp_folder root;
    std::mt19937 random(seed);
    const fs::path tree = root / "home";
    fs::create_directories(tree / ".codex" / "backup");
    grow(random, tree, 0);
    grow(random, tree / ".codex" / "backup", 2);
    // Folders first, so that what they report is met again inside later targets.
    std::vector<std::string> targets = {(tree / ".codex" / "backup").string()};
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      // The symlink check matters, since a link to ".." counts as a directory;
      // recursive_directory_iterator does not enter links by default.
      if (entry.is_directory() && !entry.is_symlink() && random() % 4 == 0) {
        targets.push_back(entry.path().string());
      }
    }
    targets.push_back(tree.string());
    // The same tree given with a trailing slash checks that a repeated target yields no duplicate
    // findings.
    targets.push_back(tree.string() + "/");
    // Seed 4 gives depth 1, seed 5 gives 2, seed 6 gives 3 and seed 7 gives 10.
    const std::uint64_t depth = std::array<std::uint64_t, 4>{1, 2, 3, 10}[seed % 4];

    plain_scanner plain(true, depth);
    for (const auto& target : targets) {
      struct stat st {};
      // Only targets that exist are walked.
      if (::stat(target.c_str(), &st) == 0) plain.walk(target, 0);
    }
    const ScanReport report =
        scan(ScanRequest{.language = "en", .paths = targets, .maxDepth = depth, .demo = true});
    std::vector<plain_finding> found;
    for (const auto& finding : report.findings) {
      found.push_back({finding.path, finding.category, finding.expectedBytes});
    }
    std::vector<plain_finding> expected = plain.findings;
    // Stable sorting by bytes in descending order keeps walk order among equal sizes, so the
    // scanner must list ties in the same discovery order.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    ASSERT_EQ(found, expected);
    total_found += found.size();
  }
  // Enough findings, folders and files alike, for the comparison to mean something.
  EXPECT_GT(total_found, 100U);
}

}  // namespace
}  // namespace vantrel
