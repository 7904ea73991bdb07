/*
 * Tests the helpers that confine a move to the scan roots, working on real temporary folders from
 * disk_fixture. anchor_below splits a path into the longest root that holds it and the plain names
 * below that root. open_below, and the one-by-one fallback in detail, open those names under an
 * already opened anchor handle and refuse any link on the way. anchor_for_restore records a place,
 * and open_parent later reaches the folder that was checked then, whatever the path text leads to
 * by that time.
 */
#include "vantrel/core/checked_move.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "disk_fixture.hpp"

namespace vantrel {
namespace {

using testing::make_file;
using testing::make_folder;
using testing::temp_folder;
namespace fs = std::filesystem;
using names = std::vector<std::string>;

TEST(CheckedMove, AnchorsAPathAtTheLongestRootThatHoldsIt) {
  // The last root ends in a slash, yet "/h/Downloads" still matches it, so a trailing slash on a
  // root does not change matching.
  const names roots = {"/h", "/h/Projects", "/h/Downloads/"};
  struct Case {
    std::string path;
    std::optional<anchored_path> expected;
  };
  // The cases show these rules. A path equal to a root is anchored at the next root that holds it.
  // "Projectsx" does not match "/h/Projects", so matching goes by whole names, not by string
  // prefix. Doubled slashes, "." and a trailing slash are dropped. "..", an embedded NUL (the
  // string is built with an explicit length so the NUL stays in it), a path outside every root and
  // a relative path are all refused, not resolved.
  const Case cases[] = {
      {"/h/Projects/web/dist", anchored_path{"/h/Projects", {"web", "dist"}}},
      {"/h/Projects//web/./dist/", anchored_path{"/h/Projects", {"web", "dist"}}},
      {"/h/Downloads", anchored_path{"/h", {"Downloads"}}},  // a root itself
      {"/h/Projectsx/a", anchored_path{"/h", {"Projectsx", "a"}}},
      {"/h/Projects/../.ssh/id", std::nullopt},
      {std::string("/h/Projects/app/\0x", 18), std::nullopt},
      {"/elsewhere/a", std::nullopt},
      {"h/Projects/a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto anchored = anchor_below(c.path, roots);
    // This is an assertion rather than an expectation, so the dereferences below run only when
    // both optionals hold a value.
    ASSERT_EQ(anchored.has_value(), c.expected.has_value());
    if (!anchored) continue;
    EXPECT_EQ(anchored->anchor, c.expected->anchor);
    EXPECT_EQ(anchored->below, c.expected->below);
  }
}

// Both ways of opening, the one with openat2 and the one for kernels
// without it, refuse every link on the way and make missing folders only
// where they were asked to.
TEST(CheckedMove, OpensFoldersBelowAHandleNeverThroughALink) {
  // The layout is a/b, a one-byte regular file, and "link" pointing at folder a, so a link can
  // stand first or last in a list of names.
  temp_folder base;
  make_folder(base / "a" / "b");
  make_file(base / "file", 1);
  fs::create_directory_symlink(base / "a", base / "link");
  const auto anchor = open_anchor(base.path().string(), false);
  ASSERT_TRUE(anchor);

  struct Case {
    const char* what;
    names below;
    bool create;
    std::errc expected;  // std::errc() for success
  };
  const Case cases[] = {
      {"plain folders", {"a", "b"}, false, std::errc()},
      {"none at all", {}, false, std::errc()},
      {"a link first", {"link", "b"}, false, std::errc::too_many_symbolic_link_levels},
      {"a link last", {"link"}, false, std::errc::too_many_symbolic_link_levels},
      {"a file", {"file", "x"}, false, std::errc::not_a_directory},
      {"missing", {"a", "missing"}, false, std::errc::no_such_file_or_directory},
      {"not a plain name", {"a", ".."}, false, std::errc::invalid_argument},
      {"made where missing", {"a", "new", "newer"}, true, std::errc()},
      {"never made through a link",
       {"link", "made"},
       true,
       std::errc::too_many_symbolic_link_levels},
  };
  using opener = opened_folder (*)(const folder_handle&, std::span<const std::string>, bool);
  // Both openers run the same table, so the openat2 path and the fallback must give identical
  // error codes.
  const std::pair<const char*, opener> openers[] = {{"openat2", &open_below},
                                                    {"one by one", &detail::open_below_one_by_one}};
  for (const auto& [name, open] : openers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      const auto opened = open(*anchor, c.below, c.create);
      if (c.expected == std::errc()) {
        // The streamed message is evaluated only when the expectation fails, so error() is read
        // only in that case.
        EXPECT_TRUE(opened) << opened.error().message();
      } else {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), std::make_error_code(c.expected));
      }
    }
    // "made where missing" must have created both levels. Removing them afterwards makes the
    // second opener create them again rather than find them.
    EXPECT_TRUE(fs::is_directory(base / "a" / "new" / "newer"));
    // The create case through the link failed before it made anything, so "made" appears neither
    // in a nor behind the link.
    EXPECT_FALSE(fs::exists(base / "a" / "made"));
    fs::remove_all(base / "a" / "new");
  }
}

// A record spelled through a link that leads to a scan folder today: the
// folder that the walk matched is the one the move starts from, even when the
// link leads elsewhere by the time of the move.
TEST(CheckedMove, AWalkedPlaceIsReachedFromTheFolderItsWalkCheckedWhereverItsTextLeadsNow) {
  temp_folder base;
  // make_folder returns home2/Downloads, so its parent is the home that the link first points to.
  const fs::path home = make_folder(base / "home2" / "Downloads").parent_path();
  make_folder(base / "theirs" / "Downloads");
  const fs::path spelled = base / "vh";
  const std::string item = (spelled / "Downloads" / "setup.bin").string();
  struct stat downloads {};
  // The inode of the real Downloads folder identifies it below, independent of any path spelling.
  ASSERT_EQ(::stat((home / "Downloads").c_str(), &downloads), 0);
  struct Case {
    const char* what;
    fs::path root;
  };
  const Case cases[] = {{"the home is the scan folder", home},
                        {"the home holds the scan folder", home / "Downloads"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory_symlink(home, spelled);
    const names roots = {c.root.string()};
    const auto place = anchor_for_restore(item, roots);
    ASSERT_TRUE(place);
    // The link is pointed at another tree that also holds Downloads, so a move that followed the
    // text would land in the wrong folder.
    fs::remove(spelled);
    fs::create_directory_symlink(base / "theirs", spelled);
    for (const bool create : {false, true}) {
      const auto parent = open_parent(*place, create);
      ASSERT_TRUE(parent) << parent.error().message();
      struct stat reached {};
      ASSERT_EQ(::fstat(parent->fd(), &reached), 0);
      // The folder is reached from the handle taken at anchoring time, both with and without
      // create, so the inode matches the original Downloads.
      EXPECT_EQ(reached.st_ino, downloads.st_ino) << "create " << create;
    }
    // create_directory_symlink fails when the link already exists, so it is removed before the
    // next case makes it again.
    fs::remove(spelled);
  }
}

}  // namespace
}  // namespace vantrel
