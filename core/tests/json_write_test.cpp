/*
 * Checks the exact JSON text written for the core records: key order, escaping, number forms and
 * date-time forms. Each test builds a value with designated initializers, converts it with
 * json::to_text or the record's own to_json, and compares the whole text. Any change to key order,
 * spacing or formatting therefore fails here. Table-driven tests use SCOPED_TRACE so that a
 * failing row names itself.
 */
#include "vantrel/core/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

// Builds a date_time from whole seconds since the Unix epoch plus a nanosecond part.
date_time at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return {seconds, nanos};
}

// 2025-03-04T09:15:27Z
constexpr std::int64_t sample_seconds = 1'741'079'727;

// Pins the complete defaults text, with no spaces between tokens, so adding or renaming a setting,
// or changing a default such as the 14 retention days, changes this string.
TEST(JsonWrite, DefaultSettingsHaveTheirFixedText) {
  EXPECT_EQ(AppSettings::defaults().to_json(),
            R"({"safeModeOnly":true,"includeHiddenRoots":true,"quarantineRetentionDays":14,)"
            R"("preferDemoData":true,"followSystemLanguage":true,"language":"en"})");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  // The third input is built with an explicit length of 3 because a C string would stop at its
  // leading NUL.
  const Case cases[] = {
      {"quote and windows path", R"(C:\Users\a"b)", R"("C:\\Users\\a\"b")"},
      {"short control forms", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls in lower-case hex", std::string("\x00\x01\x1f", 3),
       R"("\u0000\u0001\u001f")"},
      {"solidus and non-ASCII unchanged", "/tmp/डाउनलोड/下载", R"("/tmp/डाउनलोड/下载")"},
      {"delete character unchanged", "\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(json::to_text(c.input), c.expected);
  }
}

TEST(JsonWrite, ConfidenceIsTheShortestThirtyTwoBitText) {
  struct Case {
    float input;
    const char* expected;
  };
  const Case cases[] = {
      {0.89f, "0.89"},
      {0.65f, "0.65"},
      {1.0f, "1"},
      {0.0f, "0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(json::to_text(c.input), c.expected);
  }
}

// The fraction is written in groups of three digits, the shortest of 3, 6 or 9 that holds the
// nanoseconds exactly: 5'000'000 gives .005, 120'000'000 keeps its zero as .120, 250'000 needs
// .000250, and 123'456'700 needs all nine digits.
TEST(JsonWrite, DateTimesCarryTheFractionTheyNeed) {
  struct Case {
    const char* what;
    date_time input;
    const char* expected;
  };
  // Seconds before the epoch round down, so -1 is the last second of 1969. Year -1 prints as
  // -0001, and year 10000 gains a plus sign and a fifth digit.
  const Case cases[] = {
      {"whole second", at(sample_seconds), "\"2025-03-04T09:15:27Z\""},
      {"5 ms", at(sample_seconds, 5'000'000), "\"2025-03-04T09:15:27.005Z\""},
      {"120 ms", at(sample_seconds, 120'000'000), "\"2025-03-04T09:15:27.120Z\""},
      {"250 us", at(sample_seconds, 250'000), "\"2025-03-04T09:15:27.000250Z\""},
      {"100 ns", at(sample_seconds, 100), "\"2025-03-04T09:15:27.000000100Z\""},
      {"100 ns ticks", at(sample_seconds, 123'456'700), "\"2025-03-04T09:15:27.123456700Z\""},
      {"epoch", at(0), "\"1970-01-01T00:00:00Z\""},
      {"before the epoch", at(-1), "\"1969-12-31T23:59:59Z\""},
      {"year 0", at(-62'167'219'200), "\"0000-01-01T00:00:00Z\""},
      {"year 9999", at(253'402'300'799), "\"9999-12-31T23:59:59Z\""},
      {"year 10000", at(253'402'300'800), "\"+10000-01-01T00:00:00Z\""},
      {"year -1", at(-62'198'755'200), "\"-0001-01-01T00:00:00Z\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(json::to_text(c.input), c.expected);
  }
}

// A finding writes risk before action, and unset optionals appear as explicit null keys rather
// than being left out.
TEST(JsonWrite, FindingKeepsRiskBeforeActionAndWritesAbsentAsNull) {
  Finding finding{.id = "f1",
                  .name = "node_modules",
                  .path = "/p/node_modules",
                  .category = FindingCategory::build_artifact,
                  .risk = RiskLevel::safe,
                  .action = ActionKind::quarantine,
                  .reason = "r",
                  .impact = "i",
                  .expectedBytes = 42,
                  .confidence = 0.89f,
                  .tags = {"node", "build"},
                  .modifiedAt = std::nullopt,
                  .accessHint = std::nullopt};
  EXPECT_EQ(json::to_text(finding),
            R"({"id":"f1","name":"node_modules","path":"/p/node_modules",)"
            R"("category":"build_artifact","risk":"safe","action":"quarantine","reason":"r",)"
            R"("impact":"i","expectedBytes":42,"confidence":0.89,"tags":["node","build"],)"
            R"("modifiedAt":null,"accessHint":null})");
}

// The same two enums come out in the opposite order here, so readers must look keys up by name.
// The largest uint64_t value checks that byte counts are written exactly.
TEST(JsonWrite, PlanItemKeepsActionBeforeRisk) {
  PlanItem item{.id = "i",
                .findingId = "f",
                .name = "n",
                .path = "p",
                .expectedBytes = 18'446'744'073'709'551'615ULL,
                .action = ActionKind::guided_cleanup,
                .risk = RiskLevel::cautious,
                .requiresElevation = false,
                .recoverable = true,
                .explanation = "e"};
  EXPECT_EQ(json::to_text(item),
            R"({"id":"i","findingId":"f","name":"n","path":"p",)"
            R"("expectedBytes":18446744073709551615,"action":"guided_cleanup","risk":"cautious",)"
            R"("requiresElevation":false,"recoverable":true,"explanation":"e"})");
}

// Fields not named in the initializer keep their defaults: both totals write as 0 and all four
// lists as [].
TEST(JsonWrite, EmptyReportWritesEmptyListsAndZeroTotals) {
  ScanReport report{
      .scanId = "s", .mode = ScanMode::demo, .startedAt = at(0), .completedAt = at(1)};
  EXPECT_EQ(json::to_text(report),
            R"({"scanId":"s","mode":"demo","startedAt":"1970-01-01T00:00:00Z",)"
            R"("completedAt":"1970-01-01T00:00:01Z","totalBytes":0,"reclaimableBytes":0,)"
            R"("findings":[],"hotspots":[],"scanTargets":[],"warnings":[]})");
}

TEST(JsonWrite, RecoveryItemBeforeAndAfterRestore) {
  RecoveryItem item{.id = "r",
                    .sourceRunId = "run",
                    .displayName = "d",
                    .originalPath = "/o",
                    .quarantinePath = "/q",
                    .sizeBytes = 7,
                    .deletedAt = at(sample_seconds),
                    .expiresAt = at(sample_seconds + 14 * 86'400),
                    .restoredAt = std::nullopt,
                    .restorable = true};
  // The shared prefix. 14 days of 86'400 seconds move the expiry from March 4 to March 18 at the
  // same time of day.
  const std::string head =
      R"({"id":"r","sourceRunId":"run","displayName":"d","originalPath":"/o",)"
      R"("quarantinePath":"/q","sizeBytes":7,"deletedAt":"2025-03-04T09:15:27Z",)"
      R"("expiresAt":"2025-03-18T09:15:27Z",)";
  EXPECT_EQ(item.to_json(), head + R"("restoredAt":null,"restorable":true})");
  // Once set, restoredAt follows the date-time rule: 60 seconds later with a 5 ms fraction writes
  // 09:16:27.005.
  item.restoredAt = at(sample_seconds + 60, 5'000'000);
  EXPECT_EQ(item.to_json(), head + R"("restoredAt":"2025-03-04T09:16:27.005Z","restorable":true})");
}

TEST(JsonWrite, ExecutionResultNestsRunRecoveryAndSkipped) {
  // Built field by field: g++ 12 at -O2 misreads the nested designated
  // initializer as leaving `summary` uninitialized.
  ExecutionResult result;
  result.run = {.id = "run",
                .planId = "plan",
                .mode = ScanMode::focused,
                .executedAt = at(0),
                .summary = "s",
                .reclaimedBytes = 0,
                .itemCount = 0};
  // skipped and skippedCauses are parallel lists holding a path and its error text, and recovery
  // still writes as [] when nothing moved.
  result.skipped = {"/a"};
  result.skippedCauses = {"Invalid cross-device link"};
  EXPECT_EQ(result.to_json(),
            R"({"run":{"id":"run","planId":"plan","mode":"focused",)"
            R"("executedAt":"1970-01-01T00:00:00Z","summary":"s","reclaimedBytes":0,)"
            R"("itemCount":0},"recovery":[],"skipped":["/a"],)"
            R"("skippedCauses":["Invalid cross-device link"]})");
}

TEST(JsonWrite, ScanTargetAndPermissionStatus) {
  ScanTarget target{.id = "demo-workspace",
                    .label = "Demo Workspace",
                    .path = "/d",
                    .kind = "demo",
                    .platform = {"windows", "macos"},
                    .selectedByDefault = true,
                    .exists = false};
  EXPECT_EQ(json::to_text(target),
            R"({"id":"demo-workspace","label":"Demo Workspace","path":"/d","kind":"demo",)"
            R"("platform":["windows","macos"],"selectedByDefault":true,"exists":false})");
  // Only notes is set, so the expected text shows the three flags at their defaults, all true.
  PermissionStatus status{.notes = {"a", "b"}};
  EXPECT_EQ(json::to_text(status),
            R"({"standardGranted":true,"elevatedAvailable":true,"adminAvailable":true,)"
            R"("notes":["a","b"]})");
}

}  // namespace
}  // namespace vantrel
