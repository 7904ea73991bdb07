#pragma once

// How the rows of the two statistics statements become figures. Apart from the
// statements so that rows no real log reaches (counts past 2^32, NULL where a
// number belongs) can be tried directly.

#include <sqlite3.h>

#include "vantrel/core/result.hpp"
#include "vantrel/store/usage_stats.hpp"

namespace vantrel {

// The daily statement's current row.
result<DailyUsage> read_daily_usage(sqlite3_stmt* daily);

// Steps the totals statement for its one row: the totals of the whole log, in
// a UsageStats without days.
result<UsageStats> read_usage_totals(sqlite3_stmt* totals);

}  // namespace vantrel
