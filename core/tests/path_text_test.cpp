/*
 * Checks the conversion of path bytes to text and the helpers that split and join paths. path_text
 * keeps valid UTF-8 and writes a replacement sequence for each invalid part: a truncated sequence
 * gets one, while the encoded-surrogate and overlong rows get one per byte. is_valid_utf8 must
 * agree with it, holding exactly when the conversion leaves the bytes unchanged.
 */
#include "vantrel/core/path_text.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(PathText, ReplacesEachInvalidSequenceOnce) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"ascii", "/home/me/a.txt", "/home/me/a.txt"},
      {"valid non-ascii kept", "/home/d\xC3\xA9j\xC3\xA0/\xE6\x96\x87",
       "/home/d\xC3\xA9j\xC3\xA0/\xE6\x96\x87"},
      {"lone byte",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"two bad bytes", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated sequence is one subpart", "x\xE2\x82y", "x\xEF\xBF\xBDy"},
      {"truncated at the end", "x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(path_text(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

// A trailing slash or a final dot is ignored when finding the name.
TEST(PathText, SplitsAndJoinsPathsByName) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
    std::string_view parent;
  };
  // The root, a lone dot, a path ending in .. and the empty string have no name, and each is its
  // own parent.
  const Case cases[] = {
      {"/home/me/dist", "dist", "/home/me"},
      {"/home/me/dist/", "dist", "/home/me"},
      {"/home/me/dist/.", "dist", "/home/me"},
      {"/dist", "dist", "/"},
      {"target", "target", ""},
      {"/", std::nullopt, "/"},
      {".", std::nullopt, "."},
      {"/home/..", std::nullopt, "/home/.."},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last_component(c.path), c.name);
    EXPECT_EQ(parent_path(c.path), c.parent);
  }
  // join_path adds one slash, none after an existing one, and an empty base yields the name alone.
  EXPECT_EQ(join_path("/home/me", "Downloads"), "/home/me/Downloads");
  EXPECT_EQ(join_path("/home/me/", "Downloads"), "/home/me/Downloads");
  EXPECT_EQ(join_path("", "Temp"), "Temp");
}

}  // namespace
}  // namespace vantrel
