#pragma once

// The usage statistics over the store's event log: one entry per UTC day of
// the last 14 days that saw any event, and totals over the whole log.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct DailyUsage {
  std::string day;  // YYYY-MM-DD, UTC
  std::uint32_t appOpen = 0;
  std::uint32_t scanCompleted = 0;
  std::uint32_t planExecuted = 0;
  std::uint32_t recoveryRestored = 0;
  std::uint64_t reclaimedBytes = 0;  // of that day's "plan_executed" events

  // Appends the compact JSON object, keys in declaration order.
  void serialize(std::string& out) const;
  friend bool operator==(const DailyUsage&, const DailyUsage&) = default;
};

// Counts are the low 32 bits of SQLite's counts, without a range check; byte
// sums are SQLite's 64-bit sums read as unsigned, since the events hold their
// unsigned byte counts bit for bit in a signed column.
struct UsageStats {
  std::vector<DailyUsage> last14Days;  // newest day first
  std::uint32_t totalScans = 0;
  std::uint32_t totalExecutions = 0;
  std::uint32_t totalRestores = 0;
  std::uint64_t totalReclaimedBytes = 0;

  std::string to_json() const;
  friend bool operator==(const UsageStats&, const UsageStats&) = default;
};

// Compact JSON, keys in declaration order; found by argument-dependent lookup
// like the engine's writers, so that a list of days is written as an array.
void write_json(std::string& out, const DailyUsage& value);
void write_json(std::string& out, const UsageStats& value);

}  // namespace vantrel
