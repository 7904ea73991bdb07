#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "vantrel/core/result.hpp"

namespace vantrel {

// A UTC instant. Seconds and nanoseconds are kept apart: a 64-bit count of
// nanoseconds ends in 2262, and a long retention period reaches far beyond.
// Every value lies within [min_supported, max_supported]; arithmetic that
// would leave that range fails instead of wrapping.
struct date_time {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 ..= 999'999'999

  friend constexpr auto operator<=>(const date_time&, const date_time&) = default;
};

// Years -262143 ..= 262143, the range every reader and writer here agrees on.
date_time min_supported_date_time();
date_time max_supported_date_time();

date_time utc_now();

// `start` plus whole days; fails when the result leaves the supported range.
result<date_time> add_days(date_time start, std::uint64_t days);

// RFC 3339 in UTC ending in "Z", with a fraction of 0, 3, 6 or 9 digits as the
// nanoseconds need; a year outside 0 ..= 9999 carries a sign.
void append_rfc3339(std::string& out, date_time t);
std::string format_rfc3339(date_time t);

// The same digits with the offset "+00:00": texts of this form sort in time.
std::string format_sort_text(date_time t);

// Reads RFC 3339 text with any offset and converts it to UTC. The messages are
// those of the date-time facility ("premature end of input", ...).
result<date_time> parse_rfc3339(std::string_view text);

}  // namespace vantrel
