/*
 * Table-driven checks of truncate_chars and trim_white_space. They cover trimming Unicode white
 * space at both ends and counting the limit in characters rather than bytes. They also cover
 * leaving bytes that are not valid UTF-8 in place.
 */
#include "vantrel/llm/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// Builds inputs such as repeat("a", 3) == "aaa"; zero repetitions give an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TruncateChars, TrimsWhiteSpaceAndCountsCharactersNotBytes) {
  const std::string hindi = "क";  // three bytes, one character
  struct Case {
    const char* what;
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"blanks and line breaks around", " \t\nKeep me.\r\n ", 180, "Keep me."},
      {"Unicode white space around", "\u3000\u00a0\u2028word\u2003\u0085", 180, "word"},
      {"zero-width space is not white space", "\u200bword\u200b", 180, "\u200bword\u200b"},
      {"only white space", " \u3000 ", 180, ""},
      {"exactly the limit", repeat("a", 180), 180, repeat("a", 180)},
      {"200 characters cut to 180", repeat("a", 200), 180, repeat("a", 180)},
      {"white space at the cut removed", repeat("a", 179) + " " + repeat("b", 20), 180,
       repeat("a", 179)},
      {"150 Hindi characters stay whole", repeat(hindi, 150), 180, repeat(hindi, 150)},
      {"Hindi cut by characters", repeat(hindi, 200), 180, repeat(hindi, 180)},
      {"emoji outside the BMP count once", repeat("\U0001F600", 5), 3, repeat("\U0001F600", 3)},
      {"limit counted after trimming", "   abc   ", 3, "abc"},
  };
  // SCOPED_TRACE tags any failure with the case's description.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(truncate_chars(c.text, c.max), c.expected);
  }
}

// Bytes 0xFF and 0xFE cannot start UTF-8 sequences. The second check shows each counts as one
// toward a limit of 2, which cuts "abc" off.
TEST(TrimWhiteSpace, KeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(trim_white_space(" \xff\xfe "), "\xff\xfe");
  EXPECT_EQ(truncate_chars("\xff\xfe"
                           "abc",
                           2),
            "\xff\xfe");
}

}  // namespace
}  // namespace vantrel
