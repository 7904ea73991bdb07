/*
 * Turns the usage_events log into UsageStats. Store::usage_stats opens one connection and steps
 * the daily statement, reading each row through read_daily_usage. It then prepares the totals
 * statement and reads its single row through read_usage_totals, and finally attaches the days to
 * those totals. Both readers share read_figures, which walks a table of member pointers over
 * consecutive columns. The JSON writers then emit DailyUsage and UsageStats as objects with fixed
 * field names.
 */
#include "vantrel/store/usage_stats.hpp"

#include <utility>

#include "sql.hpp"
#include "sqlite.hpp"
#include "usage_rows.hpp"
#include "vantrel/core/json_write.hpp"
#include "vantrel/store/store.hpp"

namespace vantrel {

namespace {

using sqlite::pass_on;
using column_reader = result<std::int64_t> (*)(sqlite3_stmt*, int);

// Counts from `first` on, then one byte sum: the counts keep their low 32
// bits, the sum its 64 bits read as unsigned.
template <typename Figures, std::size_t N>
result<void> read_figures(sqlite3_stmt* stmt, int first, column_reader read, Figures& out,
                          std::uint32_t Figures::*const (&counts)[N],
                          std::uint64_t Figures::*bytes) {
  int column = first;
  for (auto count : counts) {
    auto value = read(stmt, column++);
    if (!value) return pass_on(std::move(value));
    // Going through the unsigned 64-bit value keeps only the low bits: 2^32 + 5 becomes 5, and -1
    // becomes 4294967295.
    out.*count = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value));
  }
  // The sum sits just after the last count, at first + N: for the daily row, counts are columns 1
  // to 4 and the sum is column 5.
  auto sum = read(stmt, column);
  if (!sum) return pass_on(std::move(sum));
  out.*bytes = static_cast<std::uint64_t>(*sum);
  return {};
}

}  // namespace

// The caller must already have stepped `stmt` to a row. integer_column fails on NULL, which fits
// here because each group holds at least one event, so none of its SUMs is NULL.
result<DailyUsage> read_daily_usage(sqlite3_stmt* stmt) {
  // The order must match the columns of sql::usage_daily after `day`, since read_figures pairs
  // them by position.
  static constexpr std::uint32_t DailyUsage::*counts[] = {
      &DailyUsage::appOpen, &DailyUsage::scanCompleted, &DailyUsage::planExecuted,
      &DailyUsage::recoveryRestored};
  DailyUsage usage;
  auto day = sqlite::text_column(stmt, 0);
  if (!day) return pass_on(std::move(day));
  usage.day = std::move(*day);
  auto read =
      read_figures(stmt, 1, &sqlite::integer_column, usage, counts, &DailyUsage::reclaimedBytes);
  if (!read) return pass_on(std::move(read));
  return usage;
}

// An aggregate without GROUP BY always yields its one row; its SUMs are NULL
// only over an empty log.
result<UsageStats> read_usage_totals(sqlite3_stmt* totals) {
  // These match columns 0 to 2 of sql::usage_totals, and total_reclaimed_bytes is column 3.
  static constexpr std::uint32_t UsageStats::*counts[] = {
      &UsageStats::totalScans, &UsageStats::totalExecutions, &UsageStats::totalRestores};
  auto row = sqlite::step(totals);
  if (!row) return pass_on(std::move(row));
  UsageStats stats;
  // The NULL-tolerant reader turns the SUMs of an empty log into 0 instead of a mismatch error.
  auto read = read_figures(totals, 0, &sqlite::integer_or_null_column, stats, counts,
                           &UsageStats::totalReclaimedBytes);
  if (!read) return pass_on(std::move(read));
  // The reset lets the statement stop holding its read before it is finalized.
  sqlite3_reset(totals);
  return stats;
}

result<UsageStats> Store::usage_stats() const {
  auto db = sqlite::open(*this);
  if (!db) return pass_on(std::move(db));
  auto daily = sqlite::prepare(db->get(), sql::usage_daily);
  if (!daily) return pass_on(std::move(daily));
  std::vector<DailyUsage> days;
  for (;;) {
    auto row = sqlite::step(daily->get());
    if (!row) return pass_on(std::move(row));
    if (!*row) break;
    auto day = read_daily_usage(daily->get());
    if (!day) return pass_on(std::move(day));
    days.push_back(std::move(*day));
  }
  // Ends the daily read before the second statement is prepared on the same connection.
  sqlite3_reset(daily->get());

  result<UsageStats> stats;
  {
    // `totals` is finalized at the end of this block, before `db` closes, which is what
    // db_closer's debug check requires.
    auto totals = sqlite::prepare(db->get(), sql::usage_totals);
    if (!totals) return pass_on(std::move(totals));
    stats = read_usage_totals(totals->get());
  }
  // On failure, the totals' error is returned and the days are dropped.
  if (stats) stats->last14Days = std::move(days);
  return stats;
}

void DailyUsage::serialize(std::string& out) const {
  json::object_writer(out)
      .field("day", day)
      .field("appOpen", appOpen)
      .field("scanCompleted", scanCompleted)
      .field("planExecuted", planExecuted)
      .field("recoveryRestored", recoveryRestored)
      .field("reclaimedBytes", reclaimedBytes)
      .close();
}

void write_json(std::string& out, const DailyUsage& value) {
  value.serialize(out);
}

void write_json(std::string& out, const UsageStats& value) {
  json::object_writer(out)
      .field("last14Days", value.last14Days)
      .field("totalScans", value.totalScans)
      .field("totalExecutions", value.totalExecutions)
      .field("totalRestores", value.totalRestores)
      .field("totalReclaimedBytes", value.totalReclaimedBytes)
      .close();
}

std::string UsageStats::to_json() const {
  std::string out;
  // 128 bytes is only a starting capacity, and the string grows past it as needed.
  out.reserve(128);
  write_json(out, *this);
  return out;
}

}  // namespace vantrel
