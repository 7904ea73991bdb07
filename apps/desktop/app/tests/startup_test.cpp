#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vantrel/testing/run_command.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::testing {
namespace {

// The program's environment: a throw-away home and data folder.
std::string home_in(const temp_folder& root) {
  return "HOME=" + shell_quoted(root.path().string())
         + " XDG_DATA_HOME=" + shell_quoted((root / "data").string())
         + " XDG_CACHE_HOME=" + shell_quoted((root / "cache").string());
}

// Runs the program without any display; the outcome's output is what it
// wrote to its standard error.
command_outcome run_without_display(const temp_folder& root) {
  return run_command("env -u DISPLAY -u WAYLAND_DISPLAY " + home_in(root) + " " + VANTREL_PROGRAM
                     + " --display=:0 2>&1 >/dev/null");
}

long long app_opens(const std::filesystem::path& db) {
  sqlite3* connection = nullptr;
  long long count = -1;
  if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection,
                           "SELECT count(*) FROM usage_events WHERE event_type = 'app_open'", -1,
                           &statement, nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
      count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(connection);
  return count;
}

// GTK starts only after "app_open" is recorded, so a start without a display
// has recorded it once and then stops with one line; an argument that GTK
// would take for a display is ignored, since the command line never reaches it.
TEST(Program, StartWithoutDisplayStopsAfterRecordingAppOpen) {
  temp_folder root;
  const auto result = run_without_display(root);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(result.output,
            "failed to run Vantrel: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY "
            "names one\n");
  EXPECT_EQ(app_opens(root / "data" / "Vantrel" / "vantrel.db"), 1);
  // Nothing of the web view was created before the stop.
  EXPECT_FALSE(std::filesystem::exists(root / "data" / "com.quorvel.vantrel"));
}

// On a full disk the start cannot count itself: it says so in one line and
// goes on to the window, which here stops for want of a display.
TEST(Program, AStartThatCannotStoreAppOpenGoesOnToTheWindow) {
  temp_folder root;
  ASSERT_EQ(run_without_display(root).exit_code, 101);
  const auto db = root / "data" / "Vantrel" / "vantrel.db";
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(connection,
                         "CREATE TRIGGER full BEFORE INSERT ON usage_events "
                         "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(connection);

  const auto result = run_without_display(root);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(result.output,
            "The usage event \"app_open\" could not be stored: database or disk is full\n"
            "failed to run Vantrel: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY "
            "names one\n");
  EXPECT_EQ(app_opens(db), 1);
}

// With a display, on a system out of threads: the command thread cannot
// start while the application is built, which stops the program like any
// other failure to run it, not with an abort. The shim comes first in the
// library list, where the address sanitizer wants to be; it does not mind if
// told so, and the half-built window's memory is not worth its leak report.
TEST(Program, AnApplicationThatCannotBeBuiltStopsWithItsLine) {
  temp_folder root;
  const auto result = run_command(
      "xvfb-run -a env "
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0\" "
      "LD_PRELOAD=" VANTREL_NO_CXX_THREADS " "
      + home_in(root) + " " + VANTREL_PROGRAM + " 2>&1 >/dev/null");
  EXPECT_EQ(result.exit_code, 101) << result.output;
  EXPECT_THAT(result.output,
              ::testing::HasSubstr("failed to run Vantrel: Resource temporarily unavailable\n"));
  EXPECT_EQ(app_opens(root / "data" / "Vantrel" / "vantrel.db"), 1);
}

// Names, without their version, from the lines of a tool's output that
// `keep` accepts; the name is the word `field` (counted from 0).
template <typename Keep>
std::set<std::string> names_in(const std::string& output, std::size_t field, Keep keep) {
  std::set<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!keep(line)) continue;
    std::istringstream words(line);
    std::string word;
    for (std::size_t i = 0; i <= field; ++i) words >> word;
    names.insert(word.substr(0, word.find('@')));
  }
  return names;
}

// A library that finds a symbol in the program binds to it in place of its
// own copy (a template's instantiation, say); in the sanitizer build that
// copy checks the library's objects and stops the program on them. So the
// program exports only what the loader must share with the libraries: the
// data it copies in from them.
TEST(Program, ExportsNothingOfItsOwn) {
  const auto exported = run_command("nm -D --defined-only --format=posix " VANTREL_PROGRAM);
  const auto relocations = run_command("readelf -rW " VANTREL_PROGRAM);
  ASSERT_EQ(exported.exit_code, 0);
  ASSERT_EQ(relocations.exit_code, 0);
  const auto defined = names_in(exported.output, 0, [](const std::string&) { return true; });
  const auto copied = names_in(relocations.output, 4, [](const std::string& line) {
    return line.find("_COPY ") != std::string::npos;
  });
  std::vector<std::string> own;
  for (const auto& name : defined)
    if (!copied.contains(name)) own.push_back(name);
  own.resize(std::min<std::size_t>(own.size(), 5));  // enough to name the fault
  EXPECT_THAT(own, ::testing::IsEmpty());
}

}  // namespace
}  // namespace vantrel::testing
