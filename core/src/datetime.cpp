/*
 * Converts between instants, held as seconds since 1970-01-01T00:00:00Z plus nanoseconds, and RFC
 * 3339 text, within years -262143 to 262143. Formatting splits the seconds into a day count and a
 * second of the day, maps the day count to a calendar date with civil_from_days, and writes
 * zero-padded fields. Parsing moves a cursor over the text in a fixed field order, checks the
 * ranges only once the text is fully consumed, then converts back with days_from_civil and
 * subtracts the offset. min_value and max_value bound parsing, add_days and the public getters.
 */
#include "vantrel/core/datetime.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace vantrel {

namespace {

constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::int64_t max_year = 262'143;
constexpr std::int64_t min_year = -262'143;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's algorithms, valid far beyond the supported years).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and a leap
  // day falls at the end of the year: 2000-02-29 is computed as day 365 of year 1999.
  y -= m <= 2 ? 1 : 0;
  // This is floor division, so y = -1 gives era -1 rather than 0, which keeps yoe within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: March 1 gives 0, and January 1 (index 10) gives (1530 +
  // 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked example for 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

struct civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr civil civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  // Gives the year within the 400-year era, 0..399, after correcting for the leap days at each
  // 4th, 100th and 400th year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Turns the March-based month back into 1..12; January and February then move up one year on the
  // next line.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

constexpr bool is_leap(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; parse range-checks the month before calling this.
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// The first second of January 1 of min_year through the last nanosecond of December 31 of
// max_year, both inclusive.
constexpr date_time min_value{days_from_civil(min_year, 1, 1) * seconds_per_day, 0};
constexpr date_time max_value{days_from_civil(max_year, 12, 31) * seconds_per_day + 86'399,
                              999'999'999};

// width is only a minimum, so longer values are written in full; 24 bytes hold any 20-digit uint64
// value.
void append_digits(std::string& out, std::uint64_t value, int width) {
  char buffer[24];
  int n =
      std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
  out.append(buffer, static_cast<std::size_t>(n));
}

void append_body(std::string& out, date_time t) {
  // Floor division, so -1 second gives day -1 and second_of_day 86399, which formats as
  // 1969-12-31T23:59:59.
  const std::int64_t days = t.seconds >= 0 ? t.seconds / seconds_per_day
                                           : (t.seconds - (seconds_per_day - 1)) / seconds_per_day;
  const auto second_of_day = static_cast<std::uint64_t>(t.seconds - days * seconds_per_day);
  const civil date = civil_from_days(days);

  // Years 0..9999 are written as four bare digits; any other year is signed and at least four
  // digits, e.g. -1 as "-0001" and 10000 as "+10000".
  if (date.year >= 0 && date.year <= 9999) {
    append_digits(out, static_cast<std::uint64_t>(date.year), 4);
  } else {
    out += date.year < 0 ? '-' : '+';
    append_digits(out, static_cast<std::uint64_t>(date.year < 0 ? -date.year : date.year), 4);
  }
  out += '-';
  append_digits(out, date.month, 2);
  out += '-';
  append_digits(out, date.day, 2);
  out += 'T';
  append_digits(out, second_of_day / 3600, 2);
  out += ':';
  append_digits(out, second_of_day / 60 % 60, 2);
  out += ':';
  append_digits(out, second_of_day % 60, 2);

  // The fraction is omitted when zero, otherwise written as 3, 6 or 9 digits: 500'000'000 gives
  // ".500", 120'000 gives ".000120" and 1'500 gives ".000001500".
  if (t.nanos == 0) return;
  out += '.';
  if (t.nanos % 1'000'000 == 0) {
    append_digits(out, t.nanos / 1'000'000, 3);
  } else if (t.nanos % 1'000 == 0) {
    append_digits(out, t.nanos / 1'000, 6);
  } else {
    append_digits(out, t.nanos, 9);
  }
}

// RFC 3339 text as commonly accepted: "t" or a blank for "T", blanks before
// numbers, "z" or "UTC" in any case for a zero offset, offsets with or
// without a colon.
class rfc3339_parser {
 public:
  explicit rfc3339_parser(std::string_view text) : m_text(text) {}

  // Each reader returns nullptr on success or one of the message constants. Syntax errors
  // therefore come before range errors: "2024-13-01T00:00:00Zx" fails as trailing input, not as
  // out of range.
  result<date_time> parse() {
    std::int64_t year = 0;
    std::uint64_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;

    if (auto e = read_year(year)) return fail(e);
    if (auto e = expect('-')) return fail(e);
    if (auto e = read_number(month, 2)) return fail(e);
    if (auto e = expect('-')) return fail(e);
    if (auto e = read_number(day, 2)) return fail(e);

    if (at_end()) return fail(too_short);
    if (char c = m_text[m_pos]; c == 'T' || c == 't' || c == ' ') {
      ++m_pos;
    } else {
      return fail(invalid);
    }
    if (auto e = read_number(hour, 2)) return fail(e);
    if (auto e = expect(':')) return fail(e);
    if (auto e = read_number(minute, 2)) return fail(e);
    if (auto e = expect(':')) return fail(e);
    if (auto e = read_number(second, 2)) return fail(e);

    if (!at_end() && m_text[m_pos] == '.') {
      ++m_pos;
      int digits = 0;
      while (!at_end() && is_digit(m_text[m_pos])) {
        // Digits past the ninth are below a nanosecond and are dropped.
        if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(m_text[m_pos] - '0');
        ++digits;
        ++m_pos;
      }
      // A "." followed by no digit is rejected: at the end of the text as too short, otherwise as
      // invalid.
      if (digits == 0) return fail(at_end() ? too_short : invalid);
      // Scales the fraction to nanoseconds: ".5" reads 5 and becomes 500'000'000.
      for (int i = digits; i < 9; ++i) nanos *= 10;
    }

    std::int64_t offset = 0;
    if (auto e = read_offset(offset)) return fail(e);
    skip_blanks();
    if (!at_end()) return fail(too_long);

    // The day is capped at 31 here so that days_in_month receives a valid month; leap seconds (60)
    // are rejected.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
      return fail(out_of_range);
    }
    // 2023-02-29 fails here while 2024-02-29 passes.
    if (day > days_in_month(year, static_cast<unsigned>(month))) return fail(impossible);

    const std::int64_t local =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))
            * seconds_per_day
        + static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
    // The offset is subtracted from the local time: 10:00+02:00 becomes 08:00 UTC.
    const date_time utc{local - offset, nanos};
    // A local time inside the range can still leave it after the offset, e.g. 23:30 on the last
    // supported day with -01:00.
    if (utc < min_value || utc > max_value) return fail(out_of_range);
    return utc;
  }

 private:
  static constexpr const char* out_of_range = "input is out of range";
  static constexpr const char* impossible = "no possible date and time matching input";
  static constexpr const char* invalid = "input contains invalid characters";
  static constexpr const char* too_short = "premature end of input";
  static constexpr const char* too_long = "trailing input";

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  bool at_end() const { return m_pos >= m_text.size(); }

  void skip_blanks() {
    while (!at_end() && m_text[m_pos] == ' ') ++m_pos;
  }

  const char* expect(char c) {
    if (at_end()) return too_short;
    if (m_text[m_pos] != c) return invalid;
    ++m_pos;
    return nullptr;
  }

  // Reads exactly `width` digits. Blanks may precede the number but not appear inside it, so " 5"
  // fails as invalid.
  const char* read_number(std::uint64_t& out, int width) {
    skip_blanks();
    out = 0;
    for (int i = 0; i < width; ++i) {
      if (at_end()) return too_short;
      if (!is_digit(m_text[m_pos])) return invalid;
      out = out * 10 + static_cast<std::uint64_t>(m_text[m_pos++] - '0');
    }
    return nullptr;
  }

  // An unsigned year takes exactly four digits, so a fifth digit then fails the following
  // expect('-'). A signed year needs four to nine digits, and a tenth digit is out of range.
  const char* read_year(std::int64_t& out) {
    skip_blanks();
    if (at_end()) return too_short;
    bool negative = false;
    bool signed_year = false;
    if (m_text[m_pos] == '+' || m_text[m_pos] == '-') {
      negative = m_text[m_pos] == '-';
      signed_year = true;
      ++m_pos;
    }
    std::int64_t value = 0;
    int digits = 0;
    while (!at_end() && is_digit(m_text[m_pos]) && (signed_year || digits < 4)) {
      if (digits == 9) return out_of_range;
      value = value * 10 + (m_text[m_pos++] - '0');
      ++digits;
    }
    if (digits < 4) return at_end() ? too_short : invalid;
    out = negative ? -value : value;
    if (out < min_year || out > max_year) return out_of_range;
    return nullptr;
  }

  const char* read_offset(std::int64_t& out) {
    skip_blanks();
    if (at_end()) return too_short;
    char c = m_text[m_pos];
    if (c == 'Z' || c == 'z') {
      ++m_pos;
      out = 0;
      return nullptr;
    }
    if (c == 'U' || c == 'u') {
      // Matches "utc" in any mix of cases by comparing each character with its lowercase letter
      // and the uppercase one.
      for (char expected : std::string_view("utc")) {
        if (at_end()) return too_short;
        char got = m_text[m_pos];
        if (got != expected && got != expected - ('a' - 'A')) return invalid;
        ++m_pos;
      }
      out = 0;
      return nullptr;
    }
    if (c != '+' && c != '-') return invalid;
    ++m_pos;
    std::uint64_t hours = 0, minutes = 0;
    if (auto e = read_number(hours, 2)) return e;
    // The colon is optional, so "+0530" and "+05:30" both give 19800 seconds.
    if (!at_end() && m_text[m_pos] == ':') ++m_pos;
    if (auto e = read_number(minutes, 2)) return e;
    if (hours >= 24 || minutes >= 60) return out_of_range;
    const auto seconds = static_cast<std::int64_t>(hours * 3600 + minutes * 60);
    out = c == '-' ? -seconds : seconds;
    return nullptr;
  }

  // A view only: the text must outlive the parser. m_pos is the cursor that every reader advances.
  std::string_view m_text;
  std::size_t m_pos = 0;
};

}  // namespace

date_time min_supported_date_time() {
  return min_value;
}
date_time max_supported_date_time() {
  return max_value;
}

// Reads the system's wall clock, which can be set backwards or forwards.
date_time utc_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

result<date_time> add_days(date_time start, std::uint64_t days) {
  // The whole days left before the maximum; with start at the maximum's own day this is 0, so any
  // days > 0 fail.
  const std::int64_t room = (max_value.seconds - start.seconds) / seconds_per_day;
  // start > max_value is tested first because room is negative then, and casting it would yield a
  // huge value.
  if (start > max_value || days > static_cast<std::uint64_t>(room)) {
    return fail("the date " + std::to_string(days) + " days after " + format_rfc3339(start)
                + " is out of the supported range");
  }
  date_time end{start.seconds + static_cast<std::int64_t>(days) * seconds_per_day, start.nanos};
  if (end > max_value) return fail("the date is out of the supported range");
  return end;
}

void append_rfc3339(std::string& out, date_time t) {
  append_body(out, t);
  out += 'Z';
}

std::string format_rfc3339(date_time t) {
  std::string out;
  append_rfc3339(out, t);
  return out;
}

// The same text as format_rfc3339, but ending with "+00:00" instead of "Z".
std::string format_sort_text(date_time t) {
  std::string out;
  append_body(out, t);
  out += "+00:00";
  return out;
}

// Each call uses a fresh parser, so no cursor state carries over between calls.
result<date_time> parse_rfc3339(std::string_view text) {
  return rfc3339_parser(text).parse();
}

}  // namespace vantrel
