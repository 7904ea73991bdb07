#include "vantrel/core/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Version and variant in their places, and every other digit drawn afresh:
// a digit that never changes over many ids was not filled from random bytes.
TEST(Uuid, IsRandomVersionFourInLowerCaseHyphenatedText) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  constexpr int count = 256;
  std::set<std::string> seen;
  std::vector<std::set<char>> digits(36);
  for (int i = 0; i < count; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
    for (std::size_t at = 0; at < id.size(); ++at) digits[at].insert(id[at]);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
  for (std::size_t at = 0; at < digits.size(); ++at) {
    SCOPED_TRACE(at);
    const bool fixed = at == 8 || at == 13 || at == 14 || at == 18 || at == 23;
    if (fixed) {
      EXPECT_EQ(digits[at].size(), 1u);
    } else if (at == 19) {
      EXPECT_EQ(digits[at], (std::set<char>{'8', '9', 'a', 'b'}));
    } else {
      EXPECT_GT(digits[at].size(), 1u);
    }
  }
}

}  // namespace
}  // namespace vantrel
