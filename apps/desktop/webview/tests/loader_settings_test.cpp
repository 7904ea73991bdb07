#include "loader_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::webview {
namespace {

namespace fs = std::filesystem;
using testing::temp_folder;

constexpr uid_t other_user = 4242;

void give_away(const fs::path& entry) {
  ASSERT_EQ(::lchown(entry.c_str(), other_user, other_user), 0);
}

void make_file(const fs::path& file, mode_t mode) {
  std::ofstream(file) << "x";
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

// "it ... belongs to user 4242, ...", or "it leads through X, which belongs
// ..." where `how` and `entry` are given.
std::string their(const std::string& how = {}, const fs::path& entry = {}) {
  const std::string who = how.empty() ? "it" : how + " " + entry.string() + ", which";
  return who + " belongs to user 4242, not to user 0 (root), who runs the program, and the "
         "window loads and launches nothing that another user may change";
}

// A place serves where its whole way, links and their targets included, and
// the place itself belong to root or to the runner and others may not write
// to it; every other place is left out with a line that names it, the
// setting and the entry to blame, but one that offers nothing now.
TEST(LoaderSettings, OnlyPlacesThatNobodyElseMayChangeServe) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing entries to another user takes root";
  temp_folder folder;
  const fs::path base = fs::canonical(folder.path());
  fs::create_directories(base / "own" / "share");
  make_file(base / "own" / "vendor.json", 0644);
  make_file(base / "own" / "open.json", 0666);
  fs::create_directories(base / "theirs" / "share");
  make_file(base / "own" / "their.json", 0644);
  give_away(base / "own" / "their.json");
  give_away(base / "theirs");
  fs::create_directory(base / "everyone");
  ASSERT_EQ(::chmod((base / "everyone").c_str(), 01777), 0);
  fs::create_directory_symlink("own/share", base / "own-link");
  fs::create_symlink(base / "own" / "their.json", base / "to-their-file");
  fs::create_directory_symlink(base / "own", base / "their-link");
  give_away(base / "their-link");

  const auto left_out = [](const fs::path& place, const std::string& why) {
    return "The window leaves " + place.string() + " out of XDG_DATA_DIRS: " + why;
  };
  struct Case {
    const char* what;
    fs::path place;
    std::optional<std::string> said;  // nullopt: kept
  };
  const Case cases[] = {
      {"own folder", base / "own" / "share", std::nullopt},
      {"own file", base / "own" / "vendor.json", std::nullopt},
      {"own link to own folder", base / "own-link", std::nullopt},
      {"through own link", base / "own-link" / ".." / "vendor.json", std::nullopt},
      {"system folder", "/usr/share", std::nullopt},
      {"missing", base / "own" / "missing", ""},
      {"below a file", base / "own" / "vendor.json" / "x", ""},
      {"their folder", base / "theirs", left_out(base / "theirs", their())},
      {"below their folder", base / "theirs" / "share",
       left_out(base / "theirs" / "share", their("it leads through", base / "theirs"))},
      {"own link to their file", base / "to-their-file",
       left_out(base / "to-their-file", their("it leads to", base / "own" / "their.json"))},
      {"their link", base / "their-link" / "share",
       left_out(base / "their-link" / "share", their("it leads through", base / "their-link"))},
      {"everyone's folder", base / "everyone",
       left_out(base / "everyone",
                "every user may write to it, and the window loads and launches nothing that "
                "another user may change")},
      {"own file open to all through a link", base / "own-link" / ".." / "open.json",
       left_out(base / "own-link" / ".." / "open.json",
                "it leads to " + (base / "own" / "open.json").string()
                    + ", which every user may write to, and the window loads and launches "
                      "nothing that another user may change")},
      {"relative", "share",
       left_out("share",
                "it is not an absolute path, and would lead from wherever the window starts")},
  };
  const loader_setting setting{.name = "XDG_DATA_DIRS", .separators = ":"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto kept = keep_own_places(setting, c.place.string());
    if (!c.said) {
      EXPECT_EQ(kept.value, c.place.string());
      EXPECT_TRUE(kept.said.empty());
      continue;
    }
    EXPECT_EQ(kept.value, std::nullopt);
    EXPECT_EQ(kept.said,
              c.said->empty() ? std::vector<std::string>{} : std::vector<std::string>{*c.said});
  }
}

// A list keeps the places that serve, in their order and joined as the
// library splits them; a value left whole stays as it was spelled.
TEST(LoaderSettings, AListKeepsWhatServesInItsOrder) {
  temp_folder folder;
  const std::string own = fs::canonical(folder.path()).string();
  const std::string missing = own + "/missing";
  const loader_setting places{.name = "GST_PLUGIN_PATH", .separators = ":"};
  EXPECT_EQ(keep_own_places(places, own + ":/usr/lib/").value, own + ":/usr/lib/");
  EXPECT_EQ(keep_own_places(places, ":" + missing + ":" + own + "::/usr/lib").value,
            own + ":/usr/lib");
  EXPECT_EQ(keep_own_places(places, missing + ":").value, std::nullopt);
  // A module's bare name is looked for in the library's own folders; a
  // relative path with a folder in it would not be.
  const loader_setting modules{.name = "GTK_MODULES", .separators = ":,", .bare_names = true};
  const auto kept = keep_own_places(modules, "canberra-gtk-module,sub/module:" + own);
  EXPECT_EQ(kept.value, "canberra-gtk-module:" + own);
  EXPECT_EQ(kept.said, std::vector<std::string>{
                           "The window leaves sub/module out of GTK_MODULES: it is not an "
                           "absolute path, and would lead from wherever the window starts"});
  // One place is the whole value, separators and all.
  const loader_setting one{.name = "OPENSSL_CONF"};
  EXPECT_EQ(keep_own_places(one, own + ":" + own).value, std::nullopt);
}

// The process's own settings change, and one with nothing left is unset
// rather than left empty, which some libraries take for the current folder.
TEST(LoaderSettings, TheEnvironmentKeepsWhatServes) {
  temp_folder folder;
  const std::string own = fs::canonical(folder.path()).string();
  ASSERT_EQ(::setenv("GIO_EXTRA_MODULES", (own + ":relative:" + own + "/missing").c_str(), 1), 0);
  ASSERT_EQ(::setenv("GIO_MODULE_DIR", "relative", 1), 0);
  const auto said = keep_own_loader_settings();
  EXPECT_EQ(said.size(), 2U);
  const char* extra = std::getenv("GIO_EXTRA_MODULES");
  EXPECT_EQ(extra != nullptr ? std::string(extra) : "unset", own);
  EXPECT_EQ(std::getenv("GIO_MODULE_DIR"), nullptr);
  ::unsetenv("GIO_EXTRA_MODULES");
}

}  // namespace
}  // namespace vantrel::webview
