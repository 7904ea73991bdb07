// Scans of real folders: sparse files give the sizes, set times the ages.

#include "vantrel/core/scanner.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "disk_fixture.hpp"
#include "vantrel/core/targets.hpp"
#include "vantrel/core/texts.hpp"

namespace vantrel {
namespace {

using testing::days_ago;
using testing::make_file;
using testing::make_folder;
using testing::mib;
using testing::scoped_env;
using testing::set_modified;
using testing::temp_folder;

// Runs a real scan with English texts. maxDepth defaults to 8, and demo switches the report to
// demo mode with its relaxed rules.
ScanReport scan_paths(std::vector<std::filesystem::path> paths, bool demo = false,
                      std::uint64_t max_depth = 8) {
  std::vector<std::string> texts;
  for (const auto& path : paths) texts.push_back(path.string());
  return scan(ScanRequest{
      .language = "en", .paths = std::move(texts), .maxDepth = max_depth, .demo = demo});
}

// Paths relative to `root`, in report order.
std::vector<std::string> found(const ScanReport& report, const std::filesystem::path& root) {
  std::vector<std::string> paths;
  // The trailing slash in the prefix means only entries below root are shortened; any other path
  // is kept whole.
  const std::string prefix = root.string() + "/";
  for (const auto& finding : report.findings) {
    paths.push_back(finding.path.starts_with(prefix) ? finding.path.substr(prefix.size())
                                                     : finding.path);
  }
  // Sorted by name, so expectations do not depend on the size order of the report.
  std::sort(paths.begin(), paths.end());
  return paths;
}

using names = std::vector<std::string>;

// Ages come from set_modified and sizes from sparse files. A 10-day-old file in Downloads is
// reported only when "old" appears in its path, including inside "Holdings". The extension test
// ignores case ("Setup.EXE"). In a focused scan a stale .exe outside Downloads is not reported.
TEST(Scan, InstallersInDownloadsNeedAgeOrOldInTheirPath) {
  temp_folder home;
  const auto downloads = home / "Downloads";
  set_modified(make_file(downloads / "stale-setup.exe", 600 * mib), days_ago(40));
  set_modified(make_file(downloads / "fresh-setup.exe", 600 * mib), days_ago(10));
  set_modified(make_file(downloads / "old" / "fresh.msi", 600 * mib), days_ago(10));
  set_modified(make_file(downloads / "Holdings" / "fresh.zip", 600 * mib), days_ago(10));
  set_modified(make_file(downloads / "Setup.EXE", 600 * mib), days_ago(40));
  set_modified(make_file(home / "Elsewhere" / "stale.exe", 600 * mib), days_ago(40));

  const auto focused = scan_paths({downloads, home / "Elsewhere"});
  EXPECT_EQ(found(focused, downloads),
            (names{"Holdings/fresh.zip", "Setup.EXE", "old/fresh.msi", "stale-setup.exe"}));
  for (const auto& finding : focused.findings) {
    EXPECT_EQ(finding.category, FindingCategory::download_installer);
  }

  // A demo scan waives the Downloads condition.
  const auto demo = scan_paths({home / "Elsewhere"}, true);
  ASSERT_EQ(demo.findings.size(), 1U);
  EXPECT_EQ(demo.findings[0].name, "stale.exe");
  EXPECT_EQ(demo.mode, ScanMode::demo);
  const auto& modified = demo.findings[0].modifiedAt;
  ASSERT_TRUE(modified.has_value());
  // Five seconds of slack covers the gap between the two days_ago(40) calls and any precision the
  // stored file time loses.
  EXPECT_NEAR(static_cast<double>(modified->seconds), static_cast<double>(days_ago(40).seconds), 5);
}

// On disk the inclusive limits hold as in the pure rules. A 512 MiB "(1)" file is reported and one
// byte less is not. dist holding 256 MiB is reported, while build's two objects add up to 256 MiB
// minus one byte and it is not.
TEST(Scan, ThresholdsAreReachedAtExactlyTheirSize) {
  temp_folder root;
  make_file(root / "exact (1).bin", 512 * mib);
  make_file(root / "short (1).bin", 512 * mib - 1);
  make_file(root / "dist" / "bundle.js", 256 * mib);
  make_file(root / "build" / "a.o", 128 * mib);
  make_file(root / "build" / "b.o", 128 * mib - 1);
  const auto report = scan_paths({root.path()});
  EXPECT_EQ(found(report, root.path()), (names{"dist", "exact (1).bin"}));
}

// maxDepth 1 limits where rules are tried, not what is summed. dist matches at depth 1 and its
// total of 300 MiB includes the chunk five levels further down. deep/build sits at depth 2 and is
// never tried.
TEST(Scan, FolderTotalsCountEveryDepthButRulesStopAtTheLimit) {
  temp_folder root;
  make_file(root / "dist" / "a" / "b" / "c" / "d" / "chunk.bin", 200 * mib);
  make_file(root / "dist" / "top.bin", 100 * mib);
  make_file(root / "deep" / "build" / "out.bin", 300 * mib);
  const auto report = scan_paths({root.path()}, false, 1);
  ASSERT_EQ(found(report, root.path()), names{"dist"});
  EXPECT_EQ(report.findings[0].expectedBytes, 300 * mib);
}

// Once build is reported, the dist inside it is not reported separately. build2 only shares the
// text "build", so its own dist is still found: the hiding compares whole components, not text
// prefixes.
TEST(Scan, ReportedFoldersHideTheirContentButNotSiblingsWithLongerNames) {
  temp_folder root;
  make_file(root / "build" / "dist" / "app.js", 300 * mib);
  make_file(root / "build2" / "dist" / "app.js", 300 * mib);
  const auto report = scan_paths({root.path()});
  EXPECT_EQ(found(report, root.path()), (names{"build", "build2/dist"}));
}

// The manifest beside indexer/target makes it one build finding, and the build folder nested
// inside it is not reported on its own. other/Target fails on its case despite its Cargo.toml. The
// finding's name is the catalogue text rather than the folder name.
TEST(Scan, RustTargetIsOneFindingNamedFromTheCatalogue) {
  temp_folder root;
  const auto project = root / "indexer";
  make_file(project / "Cargo.toml", 200);
  make_file(project / "target" / "debug" / "build" / "big.rlib", 300 * mib);
  make_file(root / "other" / "Target" / "release" / "lib.a", 300 * mib);
  make_file(root / "other" / "Cargo.toml", 200);
  const auto report = scan_paths({root.path()});
  ASSERT_EQ(found(report, root.path()), names{"indexer/target"});
  const Finding& rust = report.findings[0];
  EXPECT_EQ(rust.name, translate("en", "finding.rust.name"));
  EXPECT_EQ(rust.category, FindingCategory::build_artifact);
  EXPECT_EQ(rust.risk, RiskLevel::safe);
  EXPECT_FLOAT_EQ(rust.confidence, 0.99F);
}

TEST(Scan, NonAsciiAndInvalidNamesAreLoweredAndMadeText) {
  temp_folder root;
  // With the full mapping the Kelvin sign lowers to "k", so this is "docker".
  make_file(root / "DOC\u212AER" / "disk.raw", 300 * mib);
  // A lone \xFF byte is not valid UTF-8. The finding's name and path come back with that byte
  // replaced by the sequence asserted below, so the report holds only valid text.
  make_file(root / "clip\xFF (1).mov", 600 * mib);
  const auto report = scan_paths({root.path()});
  ASSERT_EQ(report.findings.size(), 2U);
  const auto docker =
      std::find_if(report.findings.begin(), report.findings.end(),
                   [](const Finding& f) { return f.category == FindingCategory::docker_data; });
  ASSERT_NE(docker, report.findings.end());
  EXPECT_EQ(docker->name, translate("en", "finding.docker.name"));
  const auto clip =
      std::find_if(report.findings.begin(), report.findings.end(),
                   [](const Finding& f) { return f.category == FindingCategory::duplicate; });
  ASSERT_NE(clip, report.findings.end());
  EXPECT_EQ(clip->name, "clip\xEF\xBF\xBD (1).mov");
  EXPECT_EQ(clip->path, root.path().string() + "/clip\xEF\xBF\xBD (1).mov");
}

// Below the target, a directory link to a folder holding dist and a file link to a 600 MiB
// duplicate are neither walked nor matched. build's own 200 MiB stays under the folder limit, so
// nothing is found.
TEST(Scan, LinksBelowATargetAreNeitherFollowedNorCounted) {
  temp_folder root;
  temp_folder outside;
  make_file(outside / "dist" / "app.js", 300 * mib);
  make_file(outside / "movie (1).mkv", 600 * mib);
  const auto target = make_folder(root / "target-folder");
  std::filesystem::create_directory_symlink(outside.path(), target / "linked");
  make_folder(target / "build");
  make_file(target / "build" / "small.o", 200 * mib);
  std::filesystem::create_symlink(outside / "movie (1).mkv", target / "build" / "movie (1).mkv");
  EXPECT_TRUE(scan_paths({target}).findings.empty());

  // The target's own path is followed when it is a link.
  std::filesystem::create_directory_symlink(outside.path(), root / "via-link");
  // The link given as the target is entered, and its contents are reported under the link's
  // spelling, since found strips root/via-link from their paths.
  EXPECT_EQ(found(scan_paths({root / "via-link"}), root / "via-link"),
            (names{"dist", "movie (1).mkv"}));
}

// The walk would take such a text as the folder before the NUL.
TEST(Scan, AFolderGivenWithANulIsNotWalked) {
  temp_folder root;
  make_file(root / "inner" / "movie (1).mkv", 600 * mib);
  // The text ends in '/' and a NUL byte; std::string keeps both, so the request carries a path
  // that no system call could take whole.
  const std::string cut = (root / "inner").string() + "/" + std::string(1, '\0');
  const auto report = scan(ScanRequest{.language = "en", .paths = names{cut}, .maxDepth = 8});
  EXPECT_TRUE(report.findings.empty());
  ASSERT_EQ(report.scanTargets.size(), 1U);
  // The target is still listed, but it is marked absent rather than walked.
  EXPECT_FALSE(report.scanTargets[0].exists);
}

// Local is given twice and also contains the two other targets, yet each finding appears once.
// scanTargets keeps all four entries as they were given.
TEST(Scan, FindingsAreKeptOncePerPathAcrossTargets) {
  temp_folder root;
  const auto local = root / "AppData" / "Local";
  make_file(local / "Temp" / "installer-cache.bin", 300 * mib);
  make_file(local / "Programs" / "tool" / "payload (1).bin", 600 * mib);
  const auto report = scan_paths({local / "Temp", local, local / "Programs", local});
  EXPECT_EQ(found(report, local), (names{"Programs/tool/payload (1).bin", "Temp"}));
  EXPECT_EQ(report.scanTargets.size(), 4U);
}

// Totals are 700 + 300 + 400 = 1400 MiB. Findings and hotspots follow size order, so a.vhdx comes
// first and hotspots[1] is the 400 MiB docker folder, labelled with its catalogue name.
TEST(Scan, ReportTotalsHotspotsAndTheNoCandidatesWarning) {
  temp_folder root;
  make_file(root / "a.vhdx", 700 * mib);
  make_file(root / "dist" / "a.js", 300 * mib);
  make_file(root / "docker" / "vm.raw", 400 * mib);
  const auto report = scan_paths({root.path()});
  ASSERT_EQ(report.findings.size(), 3U);
  EXPECT_EQ(report.findings[0].name, "a.vhdx");
  EXPECT_EQ(report.totalBytes, 1400 * mib);
  EXPECT_EQ(report.reclaimableBytes, 700 * mib);  // the analyze-only disk image does not count
  ASSERT_EQ(report.hotspots.size(), 3U);
  EXPECT_EQ(report.hotspots[1].label, translate("en", "finding.docker.name"));
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_EQ(report.mode, ScanMode::focused);
  EXPECT_LE(report.startedAt, report.completedAt);

  // A target that does not exist yields no findings, zero totals, no hotspots and exactly the
  // no-candidates warning. Its scanTargets entry is marked absent.
  const auto empty = scan_paths({root / "missing"});
  EXPECT_TRUE(empty.findings.empty());
  EXPECT_EQ(empty.totalBytes, 0U);
  EXPECT_TRUE(empty.hotspots.empty());
  EXPECT_EQ(empty.warnings,
            std::vector<std::string>{std::string(translate("en", "scan.warning.noCandidates"))});
  ASSERT_EQ(empty.scanTargets.size(), 1U);
  EXPECT_FALSE(empty.scanTargets[0].exists);
}

// 150 nested "d" folders with maxDepth 1000: the walk reaches the bottom, so nesting alone does
// not stop it.
TEST(Scan, DeepTreesAreWalkedToTheirEnd) {
  temp_folder root;
  std::filesystem::path deep = root.path();
  for (int level = 0; level < 150; ++level) deep /= "d";
  make_file(deep / "dist" / "app.js", 300 * mib);
  make_file(deep / "clip (1).mov", 600 * mib);
  const auto report = scan_paths({root.path()}, false, 1000);
  // The 150 levels relative to root, such as "d/d/…/d/", followed by a slash.
  const std::string prefix = deep.string().substr(root.path().string().size() + 1) + "/";
  EXPECT_EQ(found(report, root.path()), (names{prefix + "clip (1).mov", prefix + "dist"}));
}

// XDG_DATA_HOME points at root/Caches, so the program's data folder is Caches/Vantrel. Were it
// entered, Caches would total 400 MiB and be reported as a cache, and the dist under quarantine
// would be found. Scanning the quarantine folder directly also finds nothing.
TEST(Scan, NeverEntersNorCountsTheProgramsDataFolder) {
  temp_folder root;
  const auto data_home = root / "Caches";
  scoped_env data_home_env("XDG_DATA_HOME", data_home.string());
  const auto quarantine = data_home / "Vantrel" / "quarantine";
  make_file(quarantine / "run" / "dist" / "app.js", 300 * mib);
  make_file(data_home / "keep.bin", 100 * mib);
  make_file(root / "build" / "out.bin", 300 * mib);
  // Caches holds 100 MiB of its own: under the folder threshold.
  EXPECT_EQ(found(scan_paths({root.path()}), root.path()), names{"build"});
  EXPECT_TRUE(scan_paths({quarantine}).findings.empty());
}

// A chain of folders whose path is longer than the system accepts in one
// call: made and removed level by level through open handles.
class deep_chain {
 public:
  // Opens top, then makes each level relative to the previous handle and opens it. No call ever
  // receives more than one name, so the total path length never matters. m_fds[0] is top and
  // m_fds[i] is the folder of level i. A failing mkdirat throws the level's name.
  deep_chain(const std::filesystem::path& top, const std::vector<std::string>& levels)
      : m_levels(levels) {
    m_fds.push_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& level : m_levels) {
      if (::mkdirat(m_fds.back(), level.c_str(), 0700) != 0) throw std::runtime_error(level);
      m_fds.push_back(::openat(m_fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
  // Not copyable: a copy would close and remove the same handles a second time.
  deep_chain(const deep_chain&) = delete;
  deep_chain& operator=(const deep_chain&) = delete;
  // Files go first, then each folder is closed and removed through its parent's handle, deepest
  // first, because AT_REMOVEDIR succeeds only on an empty folder.
  ~deep_chain() {
    for (const auto& [level, name] : m_files) ::unlinkat(m_fds[level], name.c_str(), 0);
    for (std::size_t i = m_levels.size(); i > 0; --i) {
      ::close(m_fds[i]);
      ::unlinkat(m_fds[i - 1], m_levels[i - 1].c_str(), AT_REMOVEDIR);
    }
    ::close(m_fds[0]);
  }

  // A sparse file in the folder of `level` (1 is the first of the chain).
  void add_file(std::size_t level, const std::string& name, std::uint64_t length) {
    // ftruncate on a new file sets its length without writing data, so even 300 MiB costs no disk
    // space. A failed open or truncate throws the file's name.
    const int fd = ::openat(m_fds[level], name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(length)) != 0) throw std::runtime_error(name);
    ::close(fd);
    m_files.emplace_back(level, name);
  }

 private:
  // Folder names in chain order; index i here is level i + 1.
  std::vector<std::string> m_levels;
  // Handles: the top folder first, then one per level, all kept open until destruction.
  std::vector<int> m_fds;
  // (level, name) of each file made, so the destructor can unlink them through the right handle.
  std::vector<std::pair<std::size_t, std::string>> m_files;
};

// 101 levels of long names: far past the path limit, and deeper than the walk
// keeps folders open, so it has to find its way back up to count the files
// listed after each folder's subfolder.
TEST(Scan, FolderTotalsReachBelowTheLongestPathTheSystemTakes) {
  // "dist" followed by 100 names of sixty repeated letters cycling from a to z: more than 6000
  // characters of path.
  temp_folder root;
  std::vector<std::string> levels{"dist"};
  for (int level = 0; level < 100; ++level) {
    levels.emplace_back(60, static_cast<char>('a' + level % 26));
  }
  deep_chain chain(root.path(), levels);
  // Each of the 101 folders gets a one-byte crumb, so the expected total is 300 MiB plus 101
  // bytes, counted through every level.
  for (std::size_t level = 1; level <= levels.size(); ++level) chain.add_file(level, "crumb", 1);
  chain.add_file(levels.size(), "bottom.bin", 300 * mib);
  const auto report = scan_paths({root.path()});
  ASSERT_EQ(found(report, root.path()), names{"dist"});
  EXPECT_EQ(report.findings[0].expectedBytes, 300 * mib + levels.size());
}

TEST(Scan, DemoWorkspaceShowsEveryCategoryRiskAndAction) {
  // A fresh copy made by the set-up's own script: the shared one may be in the
  // middle of another test's demo cleanup.
  const auto script =
      demo_workspace_path().parent_path().parent_path() / "scripts" / "make-demo-workspace";
  // The script is looked for two levels above the demo workspace; without it the test is skipped
  // rather than failed.
  if (!std::filesystem::exists(script)) GTEST_SKIP() << "no " << script;
  temp_folder folder;
  const auto workspace = folder / "demo-workspace";
  // Single quotes keep each path a single shell word.
  const std::string command = "'" + script.string() + "' '" + workspace.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto report = scan_paths({workspace}, true, 10);
  std::set<FindingCategory> categories;
  std::set<RiskLevel> risks;
  std::set<ActionKind> actions;
  for (const auto& finding : report.findings) {
    categories.insert(finding.category);
    risks.insert(finding.risk);
    actions.insert(finding.action);
  }
  using enum FindingCategory;
  EXPECT_EQ(categories,
            (std::set<FindingCategory>{build_artifact, ai_backup, download_installer, cache,
                                       docker_data, virtual_machine, duplicate}));
  // The seven categories span four risk levels and three action kinds, the same ones the rules
  // test assigns.
  EXPECT_EQ(risks.size(), 4U);
  EXPECT_EQ(actions.size(), 3U);
  EXPECT_EQ(report.mode, ScanMode::demo);

  // Made again after a cleanup moved part of it away; a folder the script did
  // not make is never replaced.
  std::filesystem::rename(workspace / "Downloads", folder / "moved");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Rerunning the script restores the moved Downloads, so the scan finds as many findings as
  // before.
  EXPECT_EQ(scan_paths({workspace}, true, 10).findings.size(), report.findings.size());
  const auto foreign = make_folder(folder / "other" / "demo-workspace");
  make_file(foreign / "keep.txt", 1);
  // The folder holds a file the script did not make. The script must exit non-zero and leave it in
  // place; its error output is discarded.
  const std::string refused = "'" + script.string() + "' '" + foreign.string() + "' 2>/dev/null";
  EXPECT_NE(std::system(refused.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(foreign / "keep.txt"));
}

// Permissions do not bind the superuser, so as root the scan runs in a
// child process that has given up its rights for those of "nobody".
names scan_as_unprivileged_user(const std::filesystem::path& root) {
  // Without root, permissions already bind, so the scan runs in this process.
  if (::geteuid() != 0) return found(scan_paths({root}), root);
  int pipe_ends[2];
  // These strings cannot equal any expected list, so the caller's EXPECT_EQ fails and shows the
  // reason.
  if (::pipe(pipe_ends) != 0) return {"(no pipe)"};
  const pid_t child = ::fork();
  // The group is dropped before the user, because after setuid the process can no longer change
  // its group. _exit leaves without running the test framework's handlers in the copied process.
  // Status 2 means the rights were not dropped.
  if (child == 0) {
    ::close(pipe_ends[0]);
    constexpr ::uid_t nobody = 65534;
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    std::string lines;
    for (const auto& name : found(scan_paths({root}), root)) lines += name + "\n";
    // All names are sent in one write; a short write ends the child with status 3.
    const bool written =
        ::write(pipe_ends[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe_ends[1]);
  // The parent closed its write end just before this, so read returns 0 once the child exits and
  // this loop ends.
  std::string lines;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    lines.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Any abnormal end or non-zero status turns into a failing sentinel instead of a partial list.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"(child failed)"};
  names result;
  // Every name was sent with a trailing newline, so the split adds no empty last entry.
  for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos;
       start = end + 1) {
    result.push_back(lines.substr(start, end - start));
  }
  return result;
}

// root is opened to others so the unprivileged child can enter it, and locked gets no permissions
// at all. The scan must pass locked by with neither findings nor warnings. The owner's rights come
// back before temp_folder removes the tree.
TEST(Scan, UnreadableFoldersAreSkippedSilently) {
  temp_folder root;
  make_file(root / "locked" / "dist" / "a.js", 300 * mib);
  make_file(root / "open" / "dist" / "a.js", 300 * mib);
  namespace fs = std::filesystem;
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                   | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root / "locked", fs::perms::none);
  const names seen = scan_as_unprivileged_user(root.path());
  fs::permissions(root / "locked", fs::perms::owner_all);
  EXPECT_EQ(seen, names{"open/dist"});
}

}  // namespace
}  // namespace vantrel
