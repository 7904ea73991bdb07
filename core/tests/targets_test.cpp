/*
 * Checks the scan-target lists and the user-folder helpers. default_targets is tested for normal
 * and demo runs, custom_targets for given paths, and data_folder and home_folder against the
 * environment. clean_spelling and check_own_way are tested on real links, missing entries and
 * folders owned by another user. The Targets fixture points HOME at a fresh temp folder and unsets
 * LOCALAPPDATA. Each test nests its own scoped_env overrides on top, and every value comes back
 * when its scope ends.
 */
#include "vantrel/core/targets.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "disk_fixture.hpp"
#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/texts.hpp"

namespace vantrel {
namespace {

using testing::make_folder;
using testing::scoped_env;
using testing::temp_folder;

// Ids in list order, so comparisons check order as well as content.
std::vector<std::string> ids_of(const std::vector<ScanTarget>& targets) {
  std::vector<std::string> ids;
  for (const auto& target : targets) ids.push_back(target.id);
  return ids;
}

// The seven user rows in the order default_targets lists them; platform rows follow only when
// LOCALAPPDATA is usable.
const std::vector<std::string> user_ids = {
    "downloads", "codex-backup", "claude-backup", "developer", "projects", "code", "workspace"};

// Members are built in order, so the temp folder exists before HOME names it. They are destroyed
// in reverse, so both variables are restored before the folder is removed.
class Targets : public ::testing::Test {
 protected:
  temp_folder home;
  scoped_env home_env{"HOME", home.path().string()};
  scoped_env local_env{"LOCALAPPDATA", std::nullopt};
};

// Only Downloads and .codex/backup are made, so exists is true for the first two rows alone.
// Selection does not follow existence: the absent claude backup and both platform rows are
// selected, and the four project folders are not. The first seven rows are "user" and the rest
// "platform", and every row here lists only "windows".
TEST_F(Targets, DefaultListHasTheUserRowsThenThePlatformRows) {
  make_folder(home / "Downloads");
  make_folder(home / ".codex" / "backup");
  const std::string local = (home / "AppData" / "Local").string();
  scoped_env with_local("LOCALAPPDATA", local);

  const auto targets = default_targets(false, "en");
  std::vector<std::string> expected_ids = user_ids;
  expected_ids.insert(expected_ids.end(), {"windows-temp", "windows-local"});
  ASSERT_EQ(ids_of(targets), expected_ids);

  const std::string h = home.path().string();
  const std::string paths[] = {h + "/Downloads", h + "/.codex/backup", h + "/.claude/backup",
                               h + "/Developer", h + "/Projects",      h + "/Code",
                               h + "/workspace", local + "/Temp",      local};
  const bool selected[] = {true, true, true, false, false, false, false, true, true};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i].id);
    EXPECT_EQ(targets[i].path, paths[i]);
    EXPECT_EQ(targets[i].selectedByDefault, selected[i]);
    EXPECT_EQ(targets[i].exists, i < 2);
    EXPECT_EQ(targets[i].kind, i < 7 ? "user" : "platform");
    EXPECT_EQ(targets[i].platform, std::vector<std::string>{"windows"});
  }
  EXPECT_EQ(targets[0].label, translate("en", "target.downloads"));
  EXPECT_EQ(targets[8].label, translate("en", "target.localAppData"));
}

TEST_F(Targets, UnusableLocalAppDataDropsOnlyThePlatformRows) {
  struct Case {
    const char* what;
    std::optional<std::string> value;
  };
  // Unset, undecodable or empty, LOCALAPPDATA yields exactly the user rows.
  const Case cases[] = {{"unset", std::nullopt}, {"not UTF-8", "/data/\xFF"}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scoped_env with_local("LOCALAPPDATA", c.value);
    EXPECT_EQ(ids_of(default_targets(false, "en")), user_ids);
  }
}

// A HOME ending in "/" still gives a single separator before "Downloads".
TEST_F(Targets, HomeWithATrailingSlashIsJoinedWithOneSeparator) {
  scoped_env slashed("HOME", home.path().string() + "/");
  EXPECT_EQ(default_targets(false, "en")[0].path, home.path().string() + "/Downloads");
}

// Only labels follow the language; ids, paths, existence and selection match English. "xx" is not
// a known language, and its labels equal the English ones.
TEST_F(Targets, LanguageChangesOnlyTheLabels) {
  scoped_env with_local("LOCALAPPDATA", home.path().string());
  const auto english = default_targets(false, "en");
  for (const char* language : {"ja", "zh-CN", "xx"}) {
    SCOPED_TRACE(language);
    const auto other = default_targets(false, language);
    ASSERT_EQ(other.size(), english.size());
    for (std::size_t i = 0; i < other.size(); ++i) {
      EXPECT_EQ(other[i].id, english[i].id);
      EXPECT_EQ(other[i].path, english[i].path);
      EXPECT_EQ(other[i].exists, english[i].exists);
      EXPECT_EQ(other[i].selectedByDefault, english[i].selectedByDefault);
    }
    EXPECT_EQ(other[0].label, translate(language, "target.downloads"));
  }
  EXPECT_EQ(default_targets(false, "xx")[0].label, english[0].label);
}

// The demo list is one row: an absolute path ending in "/fixtures/demo-workspace", selected by
// default, for both listed platforms.
TEST_F(Targets, DemoListIsTheDemoWorkspaceAlone) {
  scoped_env with_local("LOCALAPPDATA", home.path().string());
  const auto targets = default_targets(true, "en");
  ASSERT_EQ(targets.size(), 1U);
  EXPECT_EQ(targets[0].id, "demo-workspace");
  EXPECT_EQ(targets[0].kind, "demo");
  EXPECT_EQ(targets[0].platform, (std::vector<std::string>{"macos", "windows"}));
  EXPECT_TRUE(targets[0].selectedByDefault);
  EXPECT_EQ(targets[0].label, translate("en", "target.demoWorkspace"));
  EXPECT_EQ(targets[0].path, demo_workspace_path().string());
  EXPECT_TRUE(demo_workspace_path().is_absolute());
  EXPECT_TRUE(targets[0].path.ends_with("/fixtures/demo-workspace"));
}

// Ids count from 0 in the order given. The label is the last name, and "/" labels itself. An
// invalid byte is replaced in both label and path, and a path that does not exist is still listed,
// marked absent.
TEST_F(Targets, CustomTargetsAreNumberedAndLabelledByTheirLastName) {
  make_folder(home / "data");
  const auto targets = custom_targets({(home / "data").string(), "/", "/nowhere/\xFFx"});
  ASSERT_EQ(targets.size(), 3U);
  EXPECT_EQ(ids_of(targets), (std::vector<std::string>{"custom-0", "custom-1", "custom-2"}));
  EXPECT_EQ(targets[0].label, "data");
  EXPECT_TRUE(targets[0].exists);
  EXPECT_EQ(targets[1].label, "/");
  EXPECT_EQ(targets[2].label, "\xEF\xBF\xBDx");
  EXPECT_EQ(targets[2].path, "/nowhere/\xEF\xBF\xBDx");
  EXPECT_FALSE(targets[2].exists);
  for (const auto& target : targets) {
    EXPECT_EQ(target.kind, "custom");
    EXPECT_TRUE(target.selectedByDefault);
  }
}

// An absolute XDG_DATA_HOME gives XDG_DATA_HOME/Vantrel. A relative or unset one falls back to
// HOME/.local/share/Vantrel. With HOME unset too, data_folder is home_folder's fallback followed
// directly by Vantrel.
TEST(UserFolders, DataFolderFollowsXdgThenHome) {
  temp_folder folder;
  const std::string home = (folder / "home").string();
  scoped_env home_env("HOME", home);
  {
    scoped_env xdg("XDG_DATA_HOME", (folder / "xdg").string());
    EXPECT_EQ(data_folder(), folder / "xdg" / "Vantrel");
  }
  {
    scoped_env relative_xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(data_folder(), std::filesystem::path(home) / ".local/share/Vantrel");
  }
  {
    scoped_env no_xdg("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(data_folder(), std::filesystem::path(home) / ".local/share/Vantrel");
    EXPECT_EQ(home_folder(), std::filesystem::path(home));
    scoped_env no_home("HOME", std::nullopt);
    // The password database names this user's home, so it stands in.
    const auto fallback = home_folder();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(data_folder(), *fallback / "Vantrel");
  }
  // None of these calls creates the folders it names.
  EXPECT_FALSE(std::filesystem::exists(folder / "xdg"));
  EXPECT_FALSE(std::filesystem::exists(home));
}

// ".." is resolved as the system resolves it: after a link, it leads to the
// parent of the link's target, which a text-only rule would get wrong.
TEST(UserFolders, CleanSpellingResolvesParentStepsAsTheSystemDoes) {
  temp_folder folder;
  std::filesystem::create_directories(folder / "real" / "sub");
  std::filesystem::create_directory_symlink(folder / "real" / "sub", folder / "link");
  std::filesystem::create_directory_symlink(folder / "nowhere", folder / "dangling-link");
  std::ofstream(folder / "file").close();
  std::filesystem::create_symlink(folder / "file", folder / "file-link");
  const std::string root = folder.path().string();
  // A ".." resolves the links before it, those of the temporary folder too.
  const std::string resolved = std::filesystem::canonical(folder.path()).string();
  struct Case {
    const char* what;
    std::string spelled;
    std::string clean;
  };
  // "link/../x": link leads to real/sub, whose parent is real, so the result is the resolved
  // real/x. "real/../y/./z": y and z need not exist, since nothing after the last ".." is looked
  // up.
  const Case cases[] = {
      {"dots and empty names", root + "/./a//b/.", root + "/a/b"},
      {"a link's name kept", root + "/./link/x", root + "/link/x"},
      {"after a link", root + "/link/../x", resolved + "/real/x"},
      {"missing folders after the last step", root + "/real/../y/./z", resolved + "/y/z"},
      // Where the system finds nothing, nothing is to be found: kept as spelled.
      {"after a link that leads nowhere", root + "/dangling-link/../home",
       root + "/dangling-link/../home"},
      {"after a link to a file", root + "/file-link/../home", root + "/file-link/../home"},
      {"after a missing folder", root + "/missing/../home", root + "/missing/../home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clean_spelling(c.spelled), c.clean);
  }
}

// A folder is refused where its way passes a link or a folder of another
// user, met as the system meets it: through the targets of the links before
// it, and with ".." after a link taken from where the link leads. The
// sentence names the folder as given and, where it is not that folder, the
// entry on its way.
TEST(UserFolders, AFolderOnAWayThroughAnotherUsersEntryIsRefused) {
  // Handing an entry to uid 4242 with lchown needs root, so other users skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "handing entries to another user takes root";
  temp_folder folder;
  const std::filesystem::path base = std::filesystem::canonical(folder.path());
  make_folder(base / "theirs" / "sub");
  ASSERT_EQ(::lchown((base / "theirs").c_str(), 4242, 4242), 0);
  make_folder(base / "mine" / "sub");
  std::filesystem::create_directory_symlink(base / "theirs" / "sub", base / "into-theirs");
  // A relative link target is resolved from the link's own folder, so their-link leads to
  // base/mine/sub.
  std::filesystem::create_directory_symlink("mine/sub", base / "their-link");
  // lchown changes the link itself, not the folder it leads to.
  ASSERT_EQ(::lchown((base / "their-link").c_str(), 4242, 4242), 0);
  // The expected message. When the offending entry is the named folder itself, the "leads through
  // … which" clause is left out.
  const auto refused = [](const std::string& named, const std::filesystem::path& through) {
    return "The folder " + named + (named == through.string() ? "" : " leads through "
                                    + through.string() + ", which")
           + " belongs to user 4242, not to user 0 (root), who runs the program, and another "
             "user's folders are not used: run the program as user 4242, or set SOME_HOME to a "
             "folder of your own";
  };
  struct Case {
    std::string path;
    std::optional<std::filesystem::path> through;
  };
  // into-theirs is owned by root, but it leads into theirs, so it is refused through theirs. In
  // "mine/../into-theirs/../sub" the ".." after the link is taken from theirs/sub, which again
  // reaches theirs. their-link/x is refused at the link, which 4242 owns. The relative
  // "theirs/sub" is resolved against the working folder set below. The two paths through mine are
  // accepted.
  const Case cases[] = {
      {(base / "mine" / "sub" / "missing").string(), std::nullopt},
      {(base / "mine" / "missing" / ".." / ".." / "theirs").string(), std::nullopt},
      {(base / "theirs").string(), base / "theirs"},
      {(base / "theirs" / "sub").string(), base / "theirs"},
      {(base / "into-theirs").string(), base / "theirs"},
      {(base / "mine" / ".." / "into-theirs" / ".." / "sub").string(), base / "theirs"},
      {(base / "their-link" / "x").string(), base / "their-link"},
      {"theirs/sub", base / "theirs"},
  };
  const auto before = std::filesystem::current_path();
  // The relative case depends on this; the original working folder is restored after the loop.
  std::filesystem::current_path(base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto checked = check_own_way("The folder", c.path, "SOME_HOME");
    // An accepted path must give no message, and a refused one exactly the sentence built by
    // `refused` from the path as given.
    EXPECT_EQ(checked ? std::string() : checked.error().message,
              c.through ? refused(c.path, *c.through) : std::string());
  }
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace vantrel
