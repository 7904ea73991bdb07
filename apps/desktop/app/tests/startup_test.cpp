#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::testing {
namespace {

struct outcome {
  int exit_code = -1;
  std::string stderr_text;
};

// Runs the program without any display, in a throw-away home and data folder.
outcome run_without_display(const temp_folder& root) {
  const std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + root.path().string()
                           + "' XDG_DATA_HOME='" + (root / "data").string() + "' XDG_CACHE_HOME='"
                           + (root / "cache").string() + "' " + VANTREL_PROGRAM
                           + " --display=:0 2>&1 >/dev/null";
  outcome result;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  while (auto n = fread(buffer.data(), 1, buffer.size(), pipe))
    result.stderr_text.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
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
  EXPECT_EQ(result.stderr_text,
            "failed to run Vantrel: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY "
            "names one\n");
  EXPECT_EQ(app_opens(root / "data" / "Vantrel" / "vantrel.db"), 1);
  // Nothing of the web view was created before the stop.
  EXPECT_FALSE(std::filesystem::exists(root / "data" / "com.quorvel.vantrel"));
}

}  // namespace
}  // namespace vantrel::testing
