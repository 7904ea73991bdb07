/*
 * Exercises the quarantine. execute_cleanup_plan moves the selected quarantine items of a plan
 * into one new run folder under the data folder, and returns a run record with one recovery record
 * per move. restore_item moves a recorded item back. Each test works in a temporary folder, with
 * XDG_DATA_HOME pointed inside it and the home folder as the only scan root. Moves go through an
 * injectable rename_function, which tests replace to fail a move or change the disk mid-run. The
 * cases pin refusal texts and skip causes, and check that links, other users' entries and odd path
 * texts leave items in place.
 */
#include "vantrel/core/quarantine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

#include "disk_fixture.hpp"
#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/testing/immutable_folder.hpp"

namespace vantrel {
namespace {

using testing::immutable_folder;
using testing::make_file;
using testing::make_folder;
using testing::scoped_env;
using testing::temp_folder;
namespace fs = std::filesystem;

// Builds a plan item that quarantines path unless told otherwise. The name is the last path part,
// and every item shares the findingId f.
PlanItem item(std::string id, const fs::path& path, std::uint64_t bytes,
              ActionKind action = ActionKind::quarantine) {
  return PlanItem{.id = std::move(id),
                  .findingId = "f",
                  .name = path.filename().string(),
                  .path = path.string(),
                  .expectedBytes = bytes,
                  .action = action,
                  .risk = RiskLevel::safe};
}

// Creates any missing parent folders first, so a test can lay down a nested file in one call.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Reads the whole file into one string; a file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The end of a restore's answer where a link stands in for a folder of the
// quarantine.
constexpr char not_through_a_link[] =
    " is a symbolic link, and a restore takes its item only from the quarantine's own folders; "
    "nothing was moved.";

// The folder a handle is open at.
fs::path folder_path(int fd) {
  // Resolves the descriptor through its /proc link, so this needs /proc mounted, as on Linux.
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
}

class Quarantine : public ::testing::Test {
 protected:
  temp_folder folder;
  // Declared before data, so the environment already points inside the temporary folder when the
  // data folder is opened. The first test confirms the quarantine lands at
  // data/Vantrel/quarantine.
  scoped_env data_home{"XDG_DATA_HOME", (folder / "data").string()};
  fs::path home = make_folder(folder / "home");
  // Runs may move only items below the home folder, and no refusal callback is given.
  move_limits limits{.roots = {home.string()}, .refusal = nullptr};
  // A copy of the scan roots, passed to restore_item as its list of current roots.
  std::vector<std::string> roots = limits.roots;
  // One journal shared by the fixture's runs. Tests that need a run's journal released reassign or
  // remove it.
  intent_journal journal;
  // The value is taken without a check, so the fixture relies on the data folder opening.
  data_folder_handle data = std::move(open_data_folder(data_folder(), {}).value());

  // Moves home/web/dist, its scan folder being the home as reached through a
  // link named `link_name`; returns its record.
  RecoveryItem move_dist_through_link(const char* link_name) {
    // The scan root is the link, so the recorded original path is spelled through it, starting
    // with folder/link_name rather than home.
    const fs::path link = folder / link_name;
    fs::create_directory_symlink(home, link);
    write_text(home / "web" / "dist" / "app.js", "bundle");
    const move_limits through_link{.roots = {link.string()}, .refusal = nullptr};
    // 6 is the byte length of the text written to app.js.
    const auto executed = execute_cleanup_plan(Plan{.items = {item("d", link / "web" / "dist", 6)}},
                                               ScanMode::focused, 14, std::nullopt, "en", data,
                                               through_link, journal);
    EXPECT_TRUE(executed.has_value());
    EXPECT_EQ(executed.value().recovery.size(), 1U);
    return executed.value().recovery.at(0);
  }

  // Puts a link to an empty folder where home/web was; returns that folder.
  fs::path divert_web() {
    const fs::path elsewhere = make_folder(folder / "elsewhere");
    // The folder left empty by the move is replaced by a link with the same name. A restore of
    // web/dist that followed it would land in elsewhere.
    fs::remove_all(home / "web");
    fs::create_directory_symlink(elsewhere, home / "web");
    return elsewhere;
  }
};

TEST_F(Quarantine, MovesEverySelectedItemIntoOneRunFolder) {
  make_file(home / "setup.exe", 700);
  write_text(home / "web" / "dist" / "app.js", "bundle");
  make_file(home / "movie (1).mkv", 300);
  const Plan plan{
      .id = "plan-1",
      .items = {item("id-a", home / "setup.exe", 700), item("id-b", home / "web" / "dist", 6),
                item("id-c", home / "movie (1).mkv", 300)}};

  // A nullopt selection takes every quarantine item of the plan, and 14 is the retention in days.
  const auto result =
      execute_cleanup_plan(plan, ScanMode::demo, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const ExecutionRun& run = result->run;
  EXPECT_EQ(run.planId, "plan-1");
  EXPECT_EQ(run.mode, ScanMode::demo);
  EXPECT_EQ(run.itemCount, 3U);
  // 700 + 6 + 300 = 1006, the sum of the three items' bytes.
  EXPECT_EQ(run.reclaimedBytes, 1006U);
  EXPECT_EQ(run.summary, translate_with("en", "execution.moved", {{"count", "3"}}));
  EXPECT_TRUE(result->skipped.empty());

  const fs::path run_folder = quarantine_root(data) / run.id;
  EXPECT_EQ(quarantine_root(data), folder / "data" / "Vantrel" / "quarantine");
  ASSERT_EQ(result->recovery.size(), 3U);
  // Each entry is named by the item id, a hyphen and the original name, with spaces and
  // parentheses kept.
  const char* placed[] = {"id-a-setup.exe", "id-b-dist", "id-c-movie (1).mkv"};
  for (std::size_t i = 0; i < 3; ++i) {
    const RecoveryItem& recovery = result->recovery[i];
    SCOPED_TRACE(placed[i]);
    EXPECT_EQ(recovery.originalPath, plan.items[i].path);
    EXPECT_EQ(recovery.quarantinePath, (run_folder / placed[i]).string());
    EXPECT_EQ(recovery.displayName, plan.items[i].name);
    EXPECT_EQ(recovery.sizeBytes, plan.items[i].expectedBytes);
    EXPECT_EQ(recovery.sourceRunId, run.id);
    EXPECT_FALSE(recovery.restoredAt.has_value());
    EXPECT_TRUE(recovery.restorable);
    // symlink_status makes even a dangling link at the old path count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(plan.items[i].path)));
    EXPECT_TRUE(fs::exists(recovery.quarantinePath));
    ASSERT_TRUE(recovery.expiresAt.has_value());
    // The expiry is 14 days after the item's own deletedAt, with up to five seconds allowed.
    const std::int64_t retained = recovery.expiresAt->seconds - recovery.deletedAt.seconds;
    EXPECT_GE(retained, 14 * 86'400);
    EXPECT_LE(retained, 14 * 86'400 + 5);
    // Each item is stamped at its own move, no earlier than the run's executedAt.
    EXPECT_GE(recovery.deletedAt, run.executedAt);
  }
  EXPECT_EQ(read_text(run_folder / "id-b-dist" / "app.js"), "bundle");
  EXPECT_EQ(fs::file_size(run_folder / "id-a-setup.exe"), 700U);
}

TEST_F(Quarantine, SelectionDecidesWhatIsMovedAndWhatIsSkipped) {
  make_file(home / "a.bin", 1);
  make_file(home / "docker-selected", 1);
  make_file(home / "docker-unselected", 1);
  make_file(home / "b.bin", 2);
  const Plan plan{
      .id = "plan-2",
      .items = {item("a", home / "a.bin", 1),
                item("dock-1", home / "docker-selected", 1, ActionKind::guided_cleanup),
                item("dock-2", home / "docker-unselected", 1, ActionKind::guided_cleanup),
                item("gone", home / "deleted-after-scan", 9), item("b", home / "b.bin", 2)}};

  // An empty selection differs from nullopt: it selects nothing, so the run succeeds with zero
  // items and the noneMoved summary.
  const auto none = execute_cleanup_plan(plan, ScanMode::focused, 14, std::vector<std::string>{},
                                         "en", data, limits, journal);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->recovery.empty());
  EXPECT_TRUE(none->skipped.empty());
  EXPECT_EQ(none->run.itemCount, 0U);
  EXPECT_EQ(none->run.summary, translate("en", "execution.noneMoved"));
  EXPECT_TRUE(fs::exists(home / "a.bin"));

  // The selection holds a duplicate and an id absent from the plan. The duplicate moves a.bin
  // once, and the unknown id is ignored. b is not selected, so it stays.
  const auto some =
      execute_cleanup_plan(plan, ScanMode::focused, 14,
                           std::vector<std::string>{"gone", "dock-1", "a", "a", "not-in-plan"},
                           "en", data, limits, journal);
  ASSERT_TRUE(some.has_value());
  ASSERT_EQ(some->recovery.size(), 1U);
  EXPECT_EQ(some->recovery[0].originalPath, (home / "a.bin").string());
  // Skipped entries follow plan order, not selection order, so dock-1 comes before gone. A
  // selected guided_cleanup item is skipped with its own cause, and a path gone since the scan
  // gets the system's ENOENT text.
  EXPECT_EQ(some->skipped, (std::vector<std::string>{(home / "docker-selected").string(),
                                                     (home / "deleted-after-scan").string()}));
  EXPECT_EQ(some->skippedCauses,
            (std::vector<std::string>{"Not a quarantine item", "No such file or directory"}));
  EXPECT_TRUE(fs::exists(home / "docker-selected"));
  EXPECT_TRUE(fs::exists(home / "b.bin"));
  EXPECT_EQ(some->run.itemCount, 1U);
  EXPECT_EQ(some->run.reclaimedBytes, 1U);
}

TEST_F(Quarantine, AFailedMoveIsSkippedAndTheRunGoesOn) {
  make_file(home / "first", 1);
  make_file(home / "second", 2);
  make_file(home / "third", 4);
  const Plan plan{.items = {item("1", home / "first", 1), item("2", home / "second", 2),
                            item("3", home / "third", 4)}};
  // Fails only the move of second with EXDEV and passes every other move to the real no-replace
  // rename, so one failure is recorded while the run continues.
  const rename_function other_volume = [&](int from, const std::string& from_name, int to,
                                           const std::string& to_name) {
    if (from_name == "second") return std::make_error_code(std::errc::cross_device_link);
    return rename_no_replace(from, from_name, to, to_name);
  };
  const auto result = execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data,
                                           limits, journal, other_volume);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->recovery.size(), 2U);
  EXPECT_EQ(result->recovery[0].originalPath, (home / "first").string());
  EXPECT_EQ(result->recovery[1].originalPath, (home / "third").string());
  EXPECT_EQ(result->skipped, std::vector<std::string>{(home / "second").string()});
  // The cause is the error code's message text.
  EXPECT_EQ(result->skippedCauses, std::vector<std::string>{"Invalid cross-device link"});
  EXPECT_TRUE(fs::exists(home / "second"));
  // 1 + 4 = 5; the skipped item's 2 bytes are not counted.
  EXPECT_EQ(result->run.reclaimedBytes, 5U);
}

// The plan comes back from the page: an id must not lead the move out of
// the run folder.
TEST_F(Quarantine, AnIdThatNamesAnotherFolderIsSkipped) {
  make_file(home / "escape", 1);
  make_file(home / "empty-id", 1);
  make_file(home / "kept", 1);
  const Plan plan{.items = {item("../../../outside", home / "escape", 1),
                            item("", home / "empty-id", 1), item("fine", home / "kept", 1)}};
  // An id made of .. parts and an empty id are both skipped and their files stay, while the
  // ordinary id beside them still moves.
  const auto result =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->skipped,
            (std::vector<std::string>{(home / "escape").string(), (home / "empty-id").string()}));
  EXPECT_TRUE(fs::exists(home / "escape"));
  EXPECT_TRUE(fs::exists(home / "empty-id"));
  ASSERT_EQ(result->recovery.size(), 1U);
  // Three .. steps up from the run folder under data/Vantrel/quarantine reach data, so this is
  // where the escaping entry would have landed.
  EXPECT_FALSE(fs::exists(folder / "data" / "outside-escape"));
}

// The scanner writes each invalid byte of a name as U+FFFD, so the text
// "caf\uFFFD/dist" stands for "caf\xE9/dist" and for a folder really named
// with U+FFFD alike: neither is moved.
TEST_F(Quarantine, APathTextHoldingTheReplacementCharacterIsSkipped) {
  // Two real folders: one whose name holds a byte that is invalid as UTF-8, and one whose name
  // holds the replacement character itself. The plan text matches both.
  const fs::path latin1 = make_file(home / "caf\xE9" / "dist" / "a.js", 1);
  const fs::path replaced = make_file(home / "caf\xEF\xBF\xBD" / "dist" / "b.js", 1);
  const std::string text = (home / "caf\xEF\xBF\xBD" / "dist").string();
  const Plan plan{.items = {item("x", text, 1)}};
  const auto result =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->recovery.empty());
  EXPECT_EQ(result->skipped, std::vector<std::string>{text});
  ASSERT_EQ(result->skippedCauses.size(), 1U);
  // Only the start of the cause is pinned.
  EXPECT_TRUE(result->skippedCauses[0].starts_with("The path text holds U+FFFD"));
  EXPECT_TRUE(fs::exists(latin1));
  EXPECT_TRUE(fs::exists(replaced));
}

// id, hyphen and name must fit the 255 bytes a file name may have: a longer
// name is cut at a character boundary and keeps its extension; the restore
// brings back the whole name.
TEST_F(Quarantine, ANameTooLongForTheQuarantineIsShortenedThere) {
  // Worked sizes: the name is 1 + 240 + 4 = 245 bytes and the id 36, so with the hyphen the full
  // entry would be 282 bytes.
  std::string name = "x";
  for (int i = 0; i < 120; ++i) name += "\xC3\xBC";  // 2-byte characters after 1 byte
  name += ".iso";
  const fs::path original = make_file(home / name, 3);
  const std::string id(36, 'i');
  const Plan plan{.items = {item(id, original, 3)}};
  const auto result =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->recovery.size(), 1U) << result->skipped.size();
  const RecoveryItem& moved = result->recovery[0];
  EXPECT_EQ(moved.originalPath, original.string());
  const std::string entry = fs::path(moved.quarantinePath).filename().string();
  // 255 bytes leave 214 for the name's stem, which ends in the middle of a character.
  EXPECT_EQ(entry, id + "-" + name.substr(0, 213) + ".iso");
  // Cutting at 214 would split the last two-byte character, so 213 bytes are kept. The entry is 37
  // + 213 + 4 = 254 bytes and stays valid UTF-8.
  EXPECT_TRUE(is_valid_utf8(entry));
  EXPECT_EQ(fs::file_size(moved.quarantinePath), 3U);

  // The record keeps the full original path, so the restore brings back the whole name, not the
  // shortened entry.
  ASSERT_TRUE(restore_item(moved, "en", roots, data).has_value());
  EXPECT_EQ(fs::file_size(original), 3U);
}

// The run's journal is on disk before its first move and names every move;
// while the run holds it, a start in another process leaves it alone.
TEST_F(Quarantine, TheIntentJournalComesBeforeTheFirstMoveAndIsHeldByItsRun) {
  make_file(home / "a", 1);
  make_file(home / "b", 2);
  const Plan plan{.items = {item("a", home / "a", 1), item("b", home / "b", 2)}};
  // The number of lines in run.intent as seen at the first rename; it stays 0 until then.
  std::size_t announced = 0;
  const rename_function watching = [&](int from, const std::string& from_name, int to,
                                       const std::string& to_name) {
    if (announced == 0) {
      // to is the run folder's descriptor, so run.intent sits beside the items being moved.
      const std::string text = read_text(folder_path(to) / "run.intent");
      announced = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return rename_no_replace(from, from_name, to, to_name);
  };
  const auto result = execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data,
                                           limits, journal, watching);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(announced, 3U);  // the run and its two moves
  const auto root = open_quarantine_root(data, false);
  ASSERT_TRUE(root);
  // While this process's journal object still holds the run, the search for left journals passes
  // it over.
  EXPECT_TRUE(find_left_journals(*root).empty());

  journal = intent_journal();  // as if the process had ended
  auto left = find_left_journals(*root);
  ASSERT_EQ(left.size(), 1U);
  ASSERT_TRUE(left[0].content.has_value()) << left[0].content.error().message;
  // The left journal names the run and, for each moved item, the same id and quarantine path as
  // the returned recovery records.
  EXPECT_EQ(left[0].content->run->id, result->run.id);
  ASSERT_EQ(left[0].content->items.size(), 2U);
  EXPECT_EQ(left[0].content->items[1].id, result->recovery[1].id);
  EXPECT_EQ(left[0].content->items[1].quarantinePath, result->recovery[1].quarantinePath);
  // remove deletes the journal file itself.
  ASSERT_TRUE(left[0].journal.remove());
  EXPECT_FALSE(fs::exists(left[0].path));
}

// The way to each item is checked at its move: a folder on it that became a
// link since the run began stops that item, and nothing outside moves.
TEST_F(Quarantine, AFolderSwappedForALinkDuringTheRunStopsItsItems) {
  make_file(home / "first.bin", 1);
  make_file(home / "zz" / "dist" / "app.js", 2);
  const fs::path secret = make_file(folder / "private" / "dist" / "key", 3);
  const Plan plan{.items = {item("1", home / "first.bin", 1), item("2", home / "zz" / "dist", 2)}};
  bool swapped = false;
  const rename_function swapping = [&](int from, const std::string& from_name, int to,
                                       const std::string& to_name) {
    // At the first move, before first.bin is renamed, zz is set aside and a link to the private
    // folder takes its name.
    if (!swapped) {
      fs::rename(home / "zz", home / "zz-aside");
      fs::create_directory_symlink(folder / "private", home / "zz");
      swapped = true;
    }
    return rename_no_replace(from, from_name, to, to_name);
  };
  const auto result = execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data,
                                           limits, journal, swapping);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->recovery.size(), 1U);
  EXPECT_EQ(result->recovery[0].originalPath, (home / "first.bin").string());
  EXPECT_EQ(result->skipped, std::vector<std::string>{(home / "zz" / "dist").string()});
  // The second item fails with the system's ELOOP text, the same text a restore gives when it
  // meets a link.
  EXPECT_EQ(result->skippedCauses, std::vector<std::string>{"Too many levels of symbolic links"});
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(home / "zz-aside" / "dist" / "app.js"));
}

// A text holding a NUL would reach the system cut at it, as its parent
// folder: no such text moves or is restored.
TEST_F(Quarantine, APathTextHoldingANulNeverReachesTheSystem) {
  const fs::path app = make_file(home / "Projects" / "app" / "main.c", 1);
  // One NUL byte follows the final slash, so read as a C string the text names Projects/app
  // itself.
  const std::string cut = (home / "Projects" / "app").string() + "/" + std::string(1, '\0');
  const Plan plan{.items = {item("n", cut, 1)}};
  const auto result =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->recovery.empty());
  EXPECT_EQ(result->skipped, std::vector<std::string>{cut});
  EXPECT_EQ(result->skippedCauses, std::vector<std::string>{"The path holds a NUL character"});
  EXPECT_TRUE(fs::exists(app));

  // A record of one moved before such texts were refused cannot be restored.
  const fs::path moved = make_file(folder / "data" / "q" / "run" / "n-", 1);
  // The first record has the NUL in its original path and the second in its quarantine path. Both
  // get the same message, and neither the entry nor home changes.
  for (const RecoveryItem& record :
       {RecoveryItem{.originalPath = cut, .quarantinePath = moved.string()},
        RecoveryItem{.originalPath = (home / "x").string(),
        .quarantinePath = moved.string() + std::string(1, '\0')}}) {
    const auto refused = restore_item(record, "en", roots, data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "A path of this recovery item holds a NUL character and would name another entry; "
              "nothing was moved.");
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(home / "x"));
  }
}

TEST_F(Quarantine, AnItemOnAnotherFileSystemStaysInPlace) {
  // The test needs /dev/shm to be writable and on a different device from the temporary folder,
  // and is skipped otherwise.
  struct stat shm {};
  struct stat tmp {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.path().c_str(), &tmp) != 0
      || shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  // The process id keeps the name apart from other test processes.
  const fs::path elsewhere = fs::path("/dev/shm") / ("vantrel-core-" + std::to_string(::getpid()));
  make_file(elsewhere, 3);
  make_file(home / "here", 1);
  // /dev/shm is added as a scan root, so the item is refused because of its device, not because it
  // lies outside the roots.
  limits.roots.push_back("/dev/shm");
  const Plan plan{.items = {item("here", home / "here", 1), item("far", elsewhere, 3)}};
  const auto result =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  const bool still_there = fs::exists(elsewhere);
  // Removed before the assertions, so a failing check does not leave the file behind.
  fs::remove(elsewhere);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(still_there);
  EXPECT_EQ(result->skipped, std::vector<std::string>{elsewhere.string()});
  EXPECT_EQ(result->skippedCauses, std::vector<std::string>{"Invalid cross-device link"});
  ASSERT_EQ(result->recovery.size(), 1U);
}

TEST_F(Quarantine, RefusesBeforeMovingWhenTheExpiryCannotBeRecordedOrTheRunFolderMade) {
  make_file(home / "kept", 1);
  const Plan plan{.items = {item("k", home / "kept", 1)}};
  // UINT32_MAX days cannot be recorded as an expiry. The run is refused with the day count in its
  // message before anything is created, not even the quarantine folder.
  const auto too_long = execute_cleanup_plan(plan, ScanMode::focused, UINT32_MAX, std::nullopt,
                                             "en", data, limits, journal);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_NE(too_long.error().message.find("4294967295 days"), std::string::npos);
  EXPECT_TRUE(fs::exists(home / "kept"));
  EXPECT_FALSE(fs::exists(quarantine_root(data)));

  // The quarantine's place is taken by a file, so no run folder can be made.
  make_file(quarantine_root(data), 0);
  const auto no_folder =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_FALSE(no_folder.has_value());
  // The error is the plain ENOTDIR message, and the item stays.
  EXPECT_EQ(no_folder.error().message, std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_TRUE(fs::exists(home / "kept"));
}

TEST_F(Quarantine, RestorePutsEachMovedItemBackAndRecreatesItsParent) {
  write_text(home / "web" / "dist" / "app.js", "bundle");
  make_file(home / "deep" / "er" / "data (1).bin", 8);
  const Plan plan{.items = {item("d", home / "web" / "dist", 6),
                            item("f", home / "deep" / "er" / "data (1).bin", 8)}};
  const auto executed =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(executed.has_value());
  ASSERT_EQ(executed->recovery.size(), 2U);
  fs::remove_all(home / "deep");  // the former parent is gone by the time of the restore

  for (const RecoveryItem& moved : executed->recovery) {
    SCOPED_TRACE(moved.originalPath);
    const auto restored = restore_item(moved, "en", roots, data);
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    ASSERT_TRUE(restored->restoredAt.has_value());
    RecoveryItem expected = moved;
    expected.restoredAt = restored->restoredAt;
    // A successful restore returns the same record with only restoredAt set.
    EXPECT_EQ(*restored, expected);
    EXPECT_TRUE(fs::exists(moved.originalPath));
    EXPECT_FALSE(fs::exists(moved.quarantinePath));
  }
  EXPECT_EQ(read_text(home / "web" / "dist" / "app.js"), "bundle");
  // The emptied run folder is kept.
  EXPECT_TRUE(fs::is_directory(quarantine_root(data) / executed->run.id));
}

TEST_F(Quarantine, RestoreRefusesInOrderAlreadyRestoredThenMissingSourceThenTakenDestination) {
  // A run folder made by hand. The restore accepts any entry of a run folder in today's
  // quarantine, as a later test shows.
  const fs::path run = quarantine_root(data) / "run";
  const fs::path source = make_file(run / "x-item", 1);
  // A link whose target is gone is still an entry: it can be moved back, and
  // it occupies the original path.
  const fs::path dangling = run / "x-link";
  fs::create_symlink(run / "nowhere", dangling);
  const fs::path original = home / "item";
  const RecoveryItem base{
      .id = "r", .originalPath = original.string(), .quarantinePath = source.string()};
  // Which kind of entry each row puts at the quarantine path and at the original path.
  enum class entry { none, file, dangling_link };
  struct Case {
    const char* what;
    bool restored;
    entry source;
    entry destination;
    const char* key;
  };
  using enum entry;
  // The checks go in this order: already restored, then missing source, then taken destination.
  // Each row also makes a later condition true, to show that the earlier one decides. A dangling
  // link at either end counts as an entry.
  const Case cases[] = {
      {"already restored wins over everything", true, none, file, "recovery.error.alreadyRestored"},
      {"already restored with its entry still there", true, file, none,
       "recovery.error.alreadyRestored"},
      {"missing source before taken destination", false, none, file,
       "recovery.error.sourceMissing"},
      {"taken destination", false, file, file, "recovery.error.destinationExists"},
      {"destination taken by a dangling link", false, file, dangling_link,
       "recovery.error.destinationExists"},
      {"a dangling link in quarantine is a source", false, dangling_link, file,
       "recovery.error.destinationExists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecoveryItem recovery = base;
    if (c.restored) recovery.restoredAt = utc_now();
    if (c.source == none) recovery.quarantinePath = (run / "gone").string();
    if (c.source == dangling_link) recovery.quarantinePath = dangling.string();
    if (c.destination == file) make_file(original, 5);
    if (c.destination == dangling_link) fs::create_symlink(run / "nowhere", original);
    // The ja texts are compared through translate, so the table pins keys rather than wording.
    const auto refused = restore_item(recovery, "ja", roots, data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, translate("ja", c.key));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(fs::is_symlink(dangling));
    if (c.destination == file) {
      EXPECT_EQ(fs::file_size(original), 5U);
    }
    // Clears the destination for the next row; the source file and the link must survive every
    // row.
    fs::remove(original);
  }
  // An otherwise empty record marked as restored gets that refusal despite its empty paths.
  EXPECT_EQ(restore_item(RecoveryItem{.restoredAt = utc_now()}, "en", roots, data).error().message,
            "This recovery item has already been restored.");
}

// A record names the run folder and the entry that its item went to; the
// restore takes them from today's quarantine, whatever data folder the
// record's text begins with, and nothing from a place outside a run folder.
TEST_F(Quarantine, ARestoreTakesItsItemOnlyFromARunFolderOfTodaysQuarantine) {
  // Today's entry holds 1 byte and the one under old-data holds 2, so the restored size shows
  // which one was taken.
  make_file(quarantine_root(data) / "run" / "x-item", 1);
  const fs::path elsewhere = make_file(folder / "old-data" / "quarantine" / "run" / "x-item", 2);
  struct Case {
    const char* what;
    fs::path recorded;
    const char* refusal;  // none where it is restored
  };
  // The first path has no quarantine folder above its run folder. The second has one, under a data
  // folder that is no longer today's.
  const Case cases[] = {
      {"outside a run folder", folder / "old-data" / "run" / "x-item",
       " is not an entry of a run folder in the quarantine, so the restore takes nothing from "
       "there; nothing was moved."},
      {"from a data folder moved since", elsewhere, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RecoveryItem recovery{.originalPath = (home / "item").string(),
                                .quarantinePath = c.recorded.string()};
    const auto restored = restore_item(recovery, "en", roots, data);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(restored.has_value());
      EXPECT_EQ(restored.error().message, c.recorded.string() + c.refusal);
      EXPECT_FALSE(fs::exists(home / "item"));
    } else {
      ASSERT_TRUE(restored.has_value()) << restored.error().message;
      // The returned record keeps its old quarantine text even though today's entry was taken.
      EXPECT_EQ(restored->quarantinePath, c.recorded.string());
      EXPECT_EQ(fs::file_size(home / "item"), 1U);
    }
    // The entry under old-data stays in every row.
    EXPECT_EQ(fs::file_size(elsewhere), 2U);
  }
}

// A restore recreates missing folders and moves back through folders that
// are not links, whatever took their place since.
TEST_F(Quarantine, RestoreNeverPassesALink) {
  write_text(home / "web" / "dist" / "app.js", "bundle");
  make_file(home / "deep" / "er" / "f.bin", 1);
  const Plan plan{
      .items = {item("d", home / "web" / "dist", 6), item("f", home / "deep" / "er" / "f.bin", 1)}};
  const auto executed =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(executed.has_value());
  ASSERT_EQ(executed->recovery.size(), 2U);
  // After the run, web becomes a link to an empty folder, and so does deep/er, a folder on the way
  // to f.bin.
  const fs::path elsewhere = make_folder(folder / "elsewhere");
  fs::remove_all(home / "web");
  fs::create_directory_symlink(elsewhere, home / "web");  // the parent itself
  fs::remove_all(home / "deep");
  make_folder(home / "deep");
  fs::create_directory_symlink(elsewhere, home / "deep" / "er");  // a parent on the way

  for (const RecoveryItem& moved : executed->recovery) {
    SCOPED_TRACE(moved.originalPath);
    const auto refused = restore_item(moved, "en", roots, data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Too many levels of symbolic links");
    EXPECT_TRUE(fs::exists(moved.quarantinePath));
  }
  // Neither item went into the links' target.
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The same from a quarantine whose run folder became a link.
  fs::remove(home / "web");
  const fs::path run_folder = quarantine_root(data) / executed->run.id;
  // The run folder is moved aside and a link with its name points there, so its paths would still
  // resolve for anything that follows links.
  fs::rename(run_folder, folder / "run-aside");
  fs::create_directory_symlink(folder / "run-aside", run_folder);
  const auto refused = restore_item(executed->recovery[0], "en", roots, data);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, run_folder.string() + not_through_a_link);
  EXPECT_FALSE(fs::exists(home / "web"));
}

// A record made with the home spelled through a link, restored with the home
// spelled by its real path: the scan folder is found by what it is, and a
// link swapped in below it still stops the restore.
TEST_F(Quarantine, ARecordSpelledAnotherWayIsStillNotDivertedBelowItsScanFolder) {
  // The record's original path is spelled through home-link, while the roots given to the restore
  // name home itself.
  const RecoveryItem moved = move_dist_through_link("home-link");

  const fs::path elsewhere = divert_web();
  const auto refused = restore_item(moved, "en", roots, data);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // Once the link is gone, the restore recreates web and puts dist back under the real home.
  fs::remove(home / "web");
  const auto restored = restore_item(moved, "en", roots, data);
  ASSERT_TRUE(restored.has_value()) << restored.error().message;
  EXPECT_EQ(read_text(home / "web" / "dist" / "app.js"), "bundle");
}

// Below no current root, a restore follows the links that only the system or
// this user could have made, and no other.
TEST_F(Quarantine, BelowNoCurrentRootOnlyLinksOfTheSystemOrTheUserAreFollowed) {
  const RecoveryItem moved = move_dist_through_link("old-home");
  // These roots cover neither home nor the old link, so the record lies below no current root.
  const std::vector<std::string> today = {(folder / "another-home").string()};

  // A link of another user, as one could leave in a folder that all may write to.
  const fs::path elsewhere = divert_web();
  // lchown to another user succeeds only with enough privilege; otherwise this part is passed over
  // and only the success path runs.
  if (::lchown((home / "web").c_str(), 4242, 4242) == 0) {
    const auto refused = restore_item(moved, "en", today, data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              (home / "web").string()
                  + " is a symbolic link owned by user 4242, so the restore does not follow it; "
                    "nothing was moved.");
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  fs::remove(home / "web");
  // The old-home link is the user's own, so it is followed and dist lands in home/web.
  const auto restored = restore_item(moved, "en", today, data);
  ASSERT_TRUE(restored.has_value()) << restored.error().message;
  EXPECT_EQ(read_text(home / "web" / "dist" / "app.js"), "bundle");
}

// Where a record's old home was, in a folder that all may write to, another
// user may put a link to today's home or folders of their own. A restore
// passes neither, names the one that stopped it and its owner, and goes ahead
// once the way is the user's own again.
TEST_F(Quarantine, ARestorePassesNoLinkOrFolderOfAnotherUser) {
  // Giving entries to user 4242 needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give an entry to another user";
  const fs::path old_home = folder / "old-home";
  const std::vector<std::string> another_home = {(folder / "another-home").string()};
  struct Case {
    const char* what;
    const char* theirs;  // below the temporary folder
    bool link;           // a link to the home, or folders with the old names
  };
  // Each row names the first entry owned by the other user: the old-home link itself, a real
  // old-home folder, or only its web folder.
  const Case cases[] = {
      {"a link to today's home where the old home was", "old-home", true},
      {"folders where the old home was", "old-home", false},
      {"a folder further down", "old-home/web", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RecoveryItem moved = move_dist_through_link("old-home");
    const fs::path theirs = folder / c.theirs;
    // For the folder rows, the old-home link is replaced by real folders old-home/web.
    if (!c.link) {
      fs::remove(old_home);
      make_folder(old_home / "web");
    }
    // Every entry at or below theirs is given to user 4242, and folders are opened to all, like a
    // place anyone may write to.
    for (const auto& entry : {old_home, old_home / "web"}) {
      if (!entry.string().starts_with(theirs.string())) continue;
      ASSERT_EQ(::lchown(entry.c_str(), 4242, 4242), 0);
      if (!c.link) fs::permissions(entry, fs::perms::all);
    }
    // In the link row the old home leads into today's home, which is a root. In the folder rows no
    // root covers the path.
    const auto& today = c.link ? roots : another_home;

    const auto refused = restore_item(moved, "en", today, data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              theirs.string() + (c.link ? " is a symbolic link" : " is a folder")
                  + " owned by user 4242, so the restore does not " + (c.link ? "follow" : "enter")
                  + " it; nothing was moved.");
    EXPECT_TRUE(fs::exists(moved.quarantinePath));
    EXPECT_FALSE(fs::exists(home / "web" / "dist"));
    EXPECT_FALSE(fs::exists(old_home / "web" / "dist"));

    // Clearing old-home, and remaking the link as the user's own in the link row, lets the same
    // record restore.
    fs::remove_all(old_home);
    if (c.link) fs::create_directory_symlink(home, old_home);
    const auto restored = restore_item(moved, "en", today, data);
    ASSERT_TRUE(restored.has_value()) << restored.error().message;
    EXPECT_EQ(read_text(old_home / "web" / "dist" / "app.js"), "bundle");
    // In the link row old-home is a link, and remove_all deletes only the link, not home's
    // contents.
    fs::remove_all(old_home);
  }
}

// A scan folder that became a link leading nowhere: the system would only
// say "File exists" of the folder it cannot make; the restore names the link.
TEST_F(Quarantine, ARestoreThroughALinkThatLeadsNowhereNamesIt) {
  const fs::path downloads = make_folder(home / "Downloads");
  make_file(downloads / "setup.bin", 1);
  // Downloads alone is the scan root.
  const move_limits scanned{.roots = {downloads.string()}, .refusal = nullptr};
  const auto executed =
      execute_cleanup_plan(Plan{.items = {item("s", downloads / "setup.bin", 1)}},
                           ScanMode::focused, 14, std::nullopt, "en", data, scanned, journal);
  ASSERT_TRUE(executed.has_value());
  ASSERT_EQ(executed->recovery.size(), 1U);
  fs::remove(downloads);
  // The link's target folder is never created.
  fs::create_directory_symlink(folder / "unmounted", downloads);
  const auto refused = restore_item(executed->recovery[0], "en", scanned.roots, data);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, downloads.string() + " is a symbolic link to "
                                         + (folder / "unmounted").string()
                                         + ", which does not exist; nothing was moved.");
  EXPECT_TRUE(fs::exists(executed->recovery[0].quarantinePath));
}

// A link at the quarantine folder is not followed (moves are renames, so a
// quarantine on a bigger disk could take nothing): runs and restores stop
// there, and nothing goes through it.
TEST_F(Quarantine, ALinkAtTheQuarantineFolderIsNotFollowed) {
  make_file(home / "a.bin", 1);
  make_file(home / "b.bin", 2);
  const auto first =
      execute_cleanup_plan(Plan{.items = {item("a", home / "a.bin", 1)}}, ScanMode::focused, 14,
                           std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->recovery.size(), 1U);
  // A fresh journal for the second run, as in a new process.
  journal = {};
  const fs::path moved_to = folder / "bigger-disk";
  // The quarantine is moved to another folder and replaced by a link to it.
  fs::rename(quarantine_root(data), moved_to);
  fs::create_directory_symlink(moved_to, quarantine_root(data));

  const auto second =
      execute_cleanup_plan(Plan{.items = {item("b", home / "b.bin", 2)}}, ScanMode::focused, 14,
                           std::nullopt, "en", data, limits, journal);
  ASSERT_FALSE(second.has_value());
  // The run stops at the link with ELOOP's text and moves nothing.
  EXPECT_EQ(second.error().message, "Too many levels of symbolic links");
  EXPECT_TRUE(fs::exists(home / "b.bin"));
  const auto refused = restore_item(first->recovery[0], "en", roots, data);
  ASSERT_FALSE(refused.has_value());
  // The restore names the quarantine folder as the link it will not pass.
  EXPECT_EQ(refused.error().message, quarantine_root(data).string() + not_through_a_link);
  EXPECT_FALSE(fs::exists(home / "a.bin"));
}

TEST_F(Quarantine, AnItemWhoseFolderIsImmutableIsSkippedWithItsCause) {
  make_file(home / "free.bin", 1);
  const fs::path held = make_file(home / "locked" / "held.bin", 2);
  // set() reports whether the flag could be applied here, and the test is skipped if not.
  const immutable_folder locked(home / "locked");
  if (!locked.set()) GTEST_SKIP() << "the immutable flag cannot be set here";
  const Plan plan{.items = {item("a", home / "free.bin", 1), item("b", held, 2)}};
  const auto result =
      execute_cleanup_plan(plan, ScanMode::focused, 14, std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->recovery.size(), 1U);
  EXPECT_EQ(result->run.summary, translate_with("en", "execution.moved", {{"count", "1"}}));
  EXPECT_EQ(result->skipped, std::vector<std::string>{held.string()});
  // The cause is EPERM's text. The free item still moves, and the summary counts 1.
  EXPECT_EQ(result->skippedCauses, std::vector<std::string>{"Operation not permitted"});
  EXPECT_TRUE(fs::exists(held));
}

TEST_F(Quarantine, RestoreReportsAFailedRenameAndLeavesTheItem) {
  const fs::path source = make_file(quarantine_root(data) / "run" / "x-item", 1);
  const RecoveryItem recovery{.originalPath = (home / "item").string(),
                              .quarantinePath = source.string()};
  // Every rename fails with EACCES, and the restore returns that message unchanged.
  const rename_function denied = [](int, const std::string&, int, const std::string&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  const auto refused = restore_item(recovery, "en", roots, data, denied);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, std::make_error_code(std::errc::permission_denied).message());
  EXPECT_TRUE(fs::exists(source));
}

TEST(RenameNoReplace, NeverReplacesAnEntryThatIsThere) {
  temp_folder folder;
  const fs::path from = make_file(folder / "from", 1);
  const fs::path to = make_file(folder / "to", 2);
  const auto opened = open_anchor(folder.path().string(), false);
  ASSERT_TRUE(opened);
  const int at = opened->fd();
  // An existing target gives EEXIST and both files keep their sizes. A free name succeeds with an
  // empty error code, which tests false.
  EXPECT_EQ(rename_no_replace(at, "from", at, "to"), std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(fs::file_size(from), 1U);
  EXPECT_EQ(fs::file_size(to), 2U);
  EXPECT_FALSE(rename_no_replace(at, "from", at, "new"));
  EXPECT_TRUE(fs::exists(folder / "new"));
}

// lstat makes a link report its own mode, and the mask keeps the permission bits together with
// setuid, setgid and sticky.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The quarantine holds every original path and a lock that others could
// hold: it and each run folder are open to their owner alone, whatever the
// umask. The items keep their own modes.
TEST_F(Quarantine, ItsFoldersAreOpenToTheirOwnerAloneAndItemsKeepTheirModes) {
  make_file(home / "setup.exe", 1);
  fs::permissions(home / "setup.exe", fs::perms(0644));
  // With a zero umask, the 0700 checked below cannot come from the mask.
  const mode_t mask = ::umask(0);
  const auto executed =
      execute_cleanup_plan(Plan{.items = {item("s", home / "setup.exe", 1)}}, ScanMode::focused, 14,
                           std::nullopt, "en", data, limits, journal);
  ::umask(mask);
  ASSERT_TRUE(executed.has_value()) << executed.error().message;
  EXPECT_EQ(mode_of(quarantine_root(data)), 0700u);
  EXPECT_EQ(mode_of(quarantine_root(data) / executed->run.id), 0700u);
  EXPECT_EQ(mode_of(executed->recovery.at(0).quarantinePath), 0644u);
}

// Another program holds the quarantine: a run and a restore wait for it no
// longer than the database waits for a lock, then say so. Nothing moves, and
// the item stays restorable.
TEST_F(Quarantine, ARunAndARestoreEndTheirWaitForAQuarantineHeldElsewhere) {
  make_file(home / "a.bin", 1);
  make_file(home / "b.bin", 1);
  const auto first =
      execute_cleanup_plan(Plan{.items = {item("a", home / "a.bin", 1)}}, ScanMode::focused, 14,
                           std::nullopt, "en", data, limits, journal);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // Releases the first run's journal before the test takes the lock.
  ASSERT_TRUE(journal.remove());
  const RecoveryItem moved = first->recovery.at(0);

  // An exclusive flock on the quarantine folder, held by this descriptor, acts as the other
  // program.
  const int held = ::open(quarantine_root(data).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Both wait at once, to spend the wait once.
  auto run = std::async(std::launch::async, [&] {
    // Each task has its own journal, so the two do not share one.
    intent_journal own;
    return execute_cleanup_plan(Plan{.items = {item("b", home / "b.bin", 1)}}, ScanMode::focused,
                                14, std::nullopt, "en", data, limits, own);
  });
  auto restore = std::async(std::launch::async, [&] {
    intent_journal own;
    return restore_item(moved, "en", roots, data, own);
  });
  const auto refused_run = run.get();
  const auto refused_restore = restore.get();
  const std::string held_elsewhere =
      "The quarantine folder " + quarantine_root(data).string() + " is held by another program, ";
  ASSERT_FALSE(refused_run.has_value());
  EXPECT_EQ(refused_run.error().message,
            held_elsewhere + "so the run did not start; nothing was moved.");
  ASSERT_FALSE(refused_restore.has_value());
  EXPECT_EQ(refused_restore.error().message,
            held_elsewhere
                + "so the restore did not start; nothing was moved, and the item can still be "
                  "restored.");
  EXPECT_TRUE(fs::exists(home / "b.bin"));
  EXPECT_TRUE(fs::exists(moved.quarantinePath));
  // Only the first run's folder is there, so the refused run made no folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(quarantine_root(data)), {}), 1);

  ::close(held);
  // Once the lock is closed, the same record restores.
  EXPECT_TRUE(restore_item(moved, "en", roots, data, journal).has_value());
  EXPECT_TRUE(fs::exists(home / "a.bin"));
}

}  // namespace
}  // namespace vantrel
