/*
 * Checks the translation layer: how a language tag is reduced to one of the catalogue's languages,
 * that a lookup matches only a whole key, how translate_with fills "{name}" placeholders pair by
 * pair, and that every catalogue language lines up with English key by key. Each table-driven test
 * sets a SCOPED_TRACE per row, so a failing row names its own input.
 */
#include "vantrel/core/texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "texts_table.hpp"

namespace vantrel {
namespace {

// "zh-TW", "zh-Hans" and "hindi" resolve while "ZH", "Zh-CN" and "jp" fall to English, so only the
// first two bytes are compared, case kept. Tags shorter than two bytes, such as "z" and "", also
// give "en".
TEST(ResolveLanguage, LooksOnlyAtTheFirstTwoBytesCaseSensitively) {
  struct Case {
    std::string_view tag;
    std::string_view expected;
  };
  const Case cases[] = {
      {"zh-TW", "zh-CN"}, {"zh-Hans", "zh-CN"}, {"zh", "zh-CN"}, {"zh-CN", "zh-CN"},
      {"ko-KR", "ko"},    {"hindi", "hi"},      {"ja", "ja"},    {"ar-EG", "ar"},
      {"en", "en"},       {"ZH", "en"},         {"Zh-CN", "en"}, {"jp", "en"},
      {"en-US", "en"},    {"fr", "en"},         {"z", "en"},     {"", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("tag \"") + std::string(c.tag) + "\"");
    EXPECT_EQ(resolve_language(c.tag), c.expected);
  }
}

// "ZH", "e" and "" resolve to English, so they get the English words. The hi, ja, ko and ar rows
// expecting English words for target.localAppData are the texts of those languages' own entries.
TEST(Translate, PicksTheTextOfTheResolvedLanguage) {
  struct Case {
    std::string_view language;
    std::string_view key;
    std::string_view expected;
  };
  const Case cases[] = {
      {"ja", "target.downloads", "ダウンロード"},
      {"zh-TW", "target.downloads", "下载"},
      {"zh", "target.downloads", "下载"},
      {"ZH", "target.downloads", "Downloads"},
      {"e", "target.downloads", "Downloads"},
      {"", "target.downloads", "Downloads"},
      {"zh-CN", "target.localAppData", "本地应用数据"},
      {"hi", "target.localAppData", "Local AppData"},
      {"ja", "target.localAppData", "Local AppData"},
      {"ko", "target.localAppData", "Local AppData"},
      {"ar", "target.localAppData", "Local AppData"},
      {"ko", "recovery.error.notFound", "복구 항목을 찾을 수 없습니다."},
      {"en", "update.noPublicRelease", "No public GitHub release exists yet for this repository."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::string(c.key));
    EXPECT_EQ(translate(c.language, c.key), c.expected);
  }
}

// Each near miss differs from "target.code" by case, a leading or trailing space, one letter fewer
// or more, being a prefix, or being empty. The exact key must still find "Code", which shows the
// empty results do not come from an empty table.
TEST(Translate, MatchesOnlyTheWholeKeyExactly) {
  const std::string_view near_misses[] = {
      "target.Code",  "target.code ", " target.code", "target.cod",
      "target.codes", "target",       "no.such.key",  "",
  };
  for (const auto& language : texts_detail::catalogue()) {
    for (const auto key : near_misses) {
      SCOPED_TRACE(std::string(language.code) + " \"" + std::string(key) + "\"");
      EXPECT_EQ(translate(language.code, key), "");
    }
  }
  for (const auto key : near_misses) {
    EXPECT_EQ(english_text(key), "");
  }
  EXPECT_EQ(english_text("target.code"), "Code");
}

// Pairs apply in list order, each filling every "{name}" in the text as the earlier pairs left it.
// So "{count}" becoming "{status} of {status}" is then filled by status "7", giving "7 of 7". A
// value that repeats its own placeholder is not scanned again. Values go in byte for byte.
TEST(TranslateWith, FillsPlaceholdersPairAfterPair) {
  struct Case {
    const char* what;
    std::string_view language;
    std::string_view key;
    text_params params;
    std::string expected;
  };
  const Case cases[] = {
      {"count",
       "en",
       "execution.moved",
       {{"count", "3"}},
       "Moved 3 item(s) to quarantine for safe review."},
      {"status keeps the final full stop",
       "en",
       "update.checkReturned",
       {{"status", "503 Service Unavailable"}},
       "GitHub release check returned 503 Service Unavailable."},
      {"other language",
       "ko",
       "execution.moved",
       {{"count", "3"}},
       "안전 검토를 위해 3개 항목을 격리로 이동했습니다."},
      {"no pairs leave the placeholder",
       "en",
       "execution.moved",
       {},
       "Moved {count} item(s) to quarantine for safe review."},
      {"pair without its placeholder changes nothing",
       "en",
       "execution.moved",
       {{"status", "200 OK"}},
       "Moved {count} item(s) to quarantine for safe review."},
      {"missing key", "en", "execution.moves", {{"count", "3"}}, ""},
      {"a value carrying a later placeholder is filled by that pair",
       "en",
       "execution.moved",
       {{"count", "{status} of {status}"}, {"status", "7"}},
       "Moved 7 of 7 item(s) to quarantine for safe review."},
      {"a value carrying its own placeholder is not filled again",
       "en",
       "execution.moved",
       {{"count", "{count}{count}"}},
       "Moved {count}{count} item(s) to quarantine for safe review."},
      {"value inserted without escaping",
       "en",
       "update.checkReturned",
       {{"status", "<b>&\"\\"}},
       "GitHub release check returned <b>&\"\\."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(translate_with(c.language, c.key, c.params), c.expected);
  }
}

// Only these four ASCII blanks are rejected at a text's ends; other Unicode white space is not
// tested.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The search resumes one byte past each match, so overlapping matches all count: "aa" in "aaa" is
// found at 0 and at 1, giving 2.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(Catalogue, EveryLanguageHasEveryKeyWithACleanText) {
  const auto languages = texts_detail::catalogue();
  std::vector<std::string_view> codes;
  for (const auto& language : languages) {
    codes.push_back(language.code);
  }
  // Pins English as the first language, which the next step relies on as the reference.
  EXPECT_EQ(codes, (std::vector<std::string_view>{"en", "hi", "zh-CN", "ja", "ko", "ar"}));

  // Entry i of each language must carry the key of English entry i, so every language keeps
  // English's key order.
  const auto& english = *languages.front().entries;
  for (const auto& language : languages) {
    const auto& entries = *language.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto [key, text] = entries[i];
      SCOPED_TRACE(std::string(language.code) + " " + std::string(key));
      EXPECT_EQ(key, english[i].key);
      // Every entry must be reachable through the public lookup, not just present.
      EXPECT_EQ(translate(language.code, key).data(), text.data());

      // ASSERT ends the test here, because front() and back() below need a non-empty text.
      ASSERT_FALSE(text.empty());
      EXPECT_FALSE(is_blank(text.front()));
      EXPECT_FALSE(is_blank(text.back()));
      EXPECT_EQ(text.find_first_of("\n\r\"\\"), std::string_view::npos);

      // Only these two keys may hold a placeholder, exactly once, with no other brace. "{count}"
      // once gives braces 1 + 1 = 2. Every other key must have none.
      std::string_view placeholder;
      if (key == "execution.moved") {
        placeholder = "{count}";
      } else if (key == "update.checkReturned") {
        placeholder = "{status}";
      }
      const std::size_t braces = count_of(text, "{") + count_of(text, "}");
      if (placeholder.empty()) {
        EXPECT_EQ(braces, 0U);
      } else {
        EXPECT_EQ(count_of(text, placeholder), 1U);
        EXPECT_EQ(braces, 2U);
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
