/*
 * Tests for the store's usage statistics. Rows go into usage_events either by direct SQL with a
 * chosen created_at or through record_usage_event, and usage_stats is then checked both as a
 * struct and as its JSON. Per-day figures cover a fourteen-day window, while totals cover the
 * whole log. The row readers are also driven directly from an in-memory SQLite, using bare column
 * expressions, to pin down how out-of-range or mistyped columns map.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "store_fixture.hpp"
#include "usage_rows.hpp"

namespace vantrel {
namespace {

using testing::database;
using testing::StoreTest;

// Rows with a chosen created_at, given as a modifier of SQLite's 'now'.
void insert_event(database& db, const std::string& type, std::int64_t bytes,
                  const std::string& offset) {
  // created_at comes from SQLite's own datetime('now', offset), so these rows share the clock that
  // usage_stats groups and filters by.
  db.exec("INSERT INTO usage_events (event_type, bytes, created_at) VALUES ('" + type + "', "
          + std::to_string(bytes) + ", datetime('now', '" + offset + "'))");
}

TEST_F(StoreTest, AnEmptyLogHasNoDaysAndZeroTotals) {
  auto stats = store.usage_stats();
  ASSERT_TRUE(stats) << stats.error().message;
  // An empty log compares equal to a default UsageStats, and its JSON still lists every key.
  EXPECT_EQ(*stats, UsageStats{});
  EXPECT_EQ(stats->to_json(),
            R"({"last14Days":[],"totalScans":0,"totalExecutions":0,"totalRestores":0,)"
            R"("totalReclaimedBytes":0})");
}

TEST_F(StoreTest, StatisticsCountEachTypePerDayOverFourteenDays) {
  // The expected day strings are read from SQLite's clock rather than the process's, so they match
  // the grouping. The inner scope closes this handle before usage_stats runs.
  std::string today, tomorrow, five_ago, thirteen_ago;
  {
    database db(store.db_path);
    for (std::int64_t bytes : {10, 20, 30}) insert_event(db, "plan_executed", bytes, "+0 day");
    insert_event(db, "scan_completed", 1000, "+0 day");
    insert_event(db, "app_open", 0, "+0 day");
    insert_event(db, "app_open", 0, "+0 day");
    // Thirteen days back is the oldest day still inside the window; fourteen days back falls
    // outside it.
    insert_event(db, "recovery_restored", 7, "-13 day");
    // Outside the window: only the totals see these.
    insert_event(db, "plan_executed", 500, "-14 day");
    insert_event(db, "scan_completed", 0, "-400 day");
    // A type outside the four makes its day appear with nothing counted.
    insert_event(db, "theme_changed", 99, "-5 day");
    // After a clock set back: the window has no upper bound.
    insert_event(db, "app_open", 0, "+1 day");
    today = db.value("SELECT date('now')");
    tomorrow = db.value("SELECT date('now', '+1 day')");
    five_ago = db.value("SELECT date('now', '-5 day')");
    thirteen_ago = db.value("SELECT date('now', '-13 day')");
  }
  auto stats = store.usage_stats();
  ASSERT_TRUE(stats) << stats.error().message;
  // Days are listed newest first, with fields in the order appOpen, scanCompleted, planExecuted,
  // recoveryRestored, reclaimedBytes. Today's reclaimed bytes are 10+20+30 = 60. The total is
  // 60+500 = 560, so only plan_executed bytes count, not the 7, 99 or 1000. Total scans are 2,
  // today's plus the one 400 days back.
  EXPECT_EQ(*stats, (UsageStats{.last14Days = {{tomorrow, 1, 0, 0, 0, 0},
                                               {today, 2, 1, 3, 0, 60},
                                               {five_ago, 0, 0, 0, 0, 0},
                                               {thirteen_ago, 0, 0, 0, 1, 0}},
                                .totalScans = 2,
                                .totalExecutions = 4,
                                .totalRestores = 1,
                                .totalReclaimedBytes = 560}));
  EXPECT_EQ(stats->to_json(),
            R"({"last14Days":[{"day":")" + tomorrow
                + R"(","appOpen":1,"scanCompleted":0,"planExecuted":0,"recoveryRestored":0,)"
                  R"("reclaimedBytes":0},{"day":")"
                + today
                + R"(","appOpen":2,"scanCompleted":1,"planExecuted":3,"recoveryRestored":0,)"
                  R"("reclaimedBytes":60},{"day":")"
                + five_ago
                + R"(","appOpen":0,"scanCompleted":0,"planExecuted":0,"recoveryRestored":0,)"
                  R"("reclaimedBytes":0},{"day":")"
                + thirteen_ago
                + R"(","appOpen":0,"scanCompleted":0,"planExecuted":0,"recoveryRestored":1,)"
                  R"("reclaimedBytes":0}],"totalScans":2,"totalExecutions":4,"totalRestores":1,)"
                  R"("totalReclaimedBytes":560})");
}

TEST_F(StoreTest, RecordedEventsKeepTypeAndBitsAndTakeSQLitesClock) {
  // The value is 2^63+5. Stored as a signed 64-bit integer it reads back as -9223372036854775803,
  // which is checked in the first row below.
  const std::uint64_t huge = (std::uint64_t{1} << 63) + 5;
  ASSERT_TRUE(store.record_usage_event("plan_executed", static_cast<std::int64_t>(huge)));
  ASSERT_TRUE(store.record_usage_event("Some Type", -1));
  // Any text, the empty one too, even from a view without data.
  ASSERT_TRUE(store.record_usage_event(std::string_view(), 0));
  {
    database db(store.db_path);
    const auto rows = db.rows(
        "SELECT id, event_type, typeof(bytes), bytes, "
        "abs(strftime('%s', 'now') - strftime('%s', created_at)) <= 5, created_at "
        "FROM usage_events ORDER BY id");
    ASSERT_EQ(rows.size(), 3U);
    const std::regex row(R"(1\|plan_executed\|integer\|-9223372036854775803\|1\|)"
                         R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(rows[0], row)) << rows[0];
    // The first 26 characters run through the first digit of the year in created_at.
    EXPECT_EQ(rows[1].substr(0, 26), "2|Some Type|integer|-1|1|2");
    EXPECT_EQ(rows[2].substr(0, 16), "3||integer|0|1|2");
  }
  auto stats = store.usage_stats();
  ASSERT_TRUE(stats) << stats.error().message;
  ASSERT_EQ(stats->last14Days.size(), 1U);
  // The sum is read back as unsigned, so the stored bits come back as the original huge value.
  EXPECT_EQ(stats->last14Days[0].reclaimedBytes, huge);
  EXPECT_EQ(stats->totalReclaimedBytes, huge);
}

template <typename Figures>
struct RowCase {
  const char* what;
  const char* columns;  // of a SELECT without a table
  result<Figures> expected;
};

template <typename Figures, std::size_t N, typename Read>
void expect_rows(const RowCase<Figures> (&cases)[N], Read read) {
  auto db = sqlite::open(":memory:");
  ASSERT_TRUE(db) << db.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto stmt = sqlite::prepare(db->get(), std::string("SELECT ") + c.columns);
    ASSERT_TRUE(stmt) << stmt.error().message;
    testing::expect_result(read(stmt->get()), c.expected);
  }
}

// Rows that no real log reaches: counts keep their low 32 bits, sums their 64
// bits read as unsigned; a daily figure must be an integer, a total may also be
// NULL.
TEST(StoreUsageRows, MapColumnsAsTheirTypesAllow) {
  constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();
  const std::string mismatch = "datatype mismatch";

  const RowCase<DailyUsage> daily[] = {
      {"wrapped counts and a negative sum", "'2025-03-04', 4294967296, 4294967297, 1, 2, -1",
       DailyUsage{"2025-03-04", 0, 1, 1, 2, all_ones}},
      {"NULL count", "'2025-03-04', NULL, 0, 0, 0, 0", fail(mismatch)},
      {"NULL day", "NULL, 0, 0, 0, 0, 0", fail(mismatch)},
      {"real sum", "'2025-03-04', 0, 0, 0, 0, 1.5", fail(mismatch)},
  };
  // read_daily_usage expects a statement already on a row, so the lambda steps first and passes a
  // step error through.
  expect_rows(daily, [](sqlite3_stmt* stmt) -> result<DailyUsage> {
    auto row = sqlite::step(stmt);
    if (!row) return tl::make_unexpected(row.error());
    return read_daily_usage(stmt);
  });

  const RowCase<UsageStats> totals[] = {
      {"wrapped counts and a negative sum", "4294967297, 8589934591, 7, -2",
       UsageStats{.totalScans = 1,
                  .totalExecutions = 4294967295U,
                  .totalRestores = 7,
                  .totalReclaimedBytes = all_ones - 1}},
      {"NULL as 0", "NULL, NULL, NULL, NULL", UsageStats{}},
      {"text count", "'1', 0, 0, 0", fail(mismatch)},
  };
  // read_usage_totals is handed the statement before any step.
  expect_rows(totals, &read_usage_totals);
}

// Two sums of the signed maximum exceed SQLite's integer sum, and its "integer overflow" error
// surfaces as the statistics error.
TEST_F(StoreTest, ASumBeyondTheSignedRangeFailsTheStatistics) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(store.record_usage_event("plan_executed", max));
  ASSERT_TRUE(store.record_usage_event("plan_executed", max));
  auto stats = store.usage_stats();
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().message, "integer overflow");
}

}  // namespace
}  // namespace vantrel
