/*
 * Tests which findings are sent to the model, how one finding is written into the prompt, the
 * target language, and rewrite_findings end to end against a loopback server. finding builds a
 * finding with fixed rule texts and a chosen confidence. report_of fills a report with n findings
 * with ids f0, f1 and so on. repeat builds long strings to reach the length limits. The end-to-end
 * cases cover sending nothing, falling back to the second model, failing without change, and
 * merging replies back by id.
 */
#include "vantrel/llm/rewrite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "completion_replies.hpp"
#include "loopback_server.hpp"
#include "vantrel/core/json_write.hpp"

namespace vantrel {
namespace {

using test::completion_reply;
using test::endpoint_of;

// The fixed rule texts let a test tell an untouched field from a rewritten one. The default 0.9 is
// above the confidence cut.
Finding finding(std::string id, float confidence = 0.9F) {
  return {.id = std::move(id),
          .name = "target",
          .path = "/home/u/project/target",
          .category = FindingCategory::build_artifact,
          .risk = RiskLevel::safe,
          .action = ActionKind::quarantine,
          .reason = "rule reason",
          .impact = "rule impact",
          .expectedBytes = 4096,
          .confidence = confidence,
          .tags = {"rust", "build"},
          .modifiedAt = std::nullopt,
          .accessHint = "rule hint"};
}

ScanReport report_of(std::size_t count) {
  ScanReport report;
  for (std::size_t i = 0; i < count; ++i)
    report.findings.push_back(finding("f" + std::to_string(i)));
  return report;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SelectRewriteCandidates, TakesConfidentFindingsInOrderUpToTheLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> confidences;
    std::size_t limit;
    std::vector<std::size_t> expected;
  };
  // A finding is taken when its float confidence is at least 0.65; NaN fails the comparison and is
  // never taken. Indices come back in order, and the limit counts only taken findings: in the
  // second case 1 and 3 fill a limit of 2, so index 4 is left out.
  const Case cases[] = {
      {"0.65 as a float is taken, 0.64 and NaN are not", {0.65F, 0.64F, nan, 1.0F}, 24, {0, 3}},
      {"the limit counts taken findings", {0.1F, 0.9F, 0.1F, 0.9F, 0.9F}, 2, {1, 3}},
      {"nothing confident", {0.2F, nan}, 24, {}},
      {"no findings", {}, 24, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Finding> findings;
    for (float confidence : c.confidences) findings.push_back(finding("x", confidence));
    EXPECT_EQ(select_rewrite_candidates(findings, c.limit), c.expected);
  }
  // With 30 confident findings, most_findings_sent caps the selection at 24 indices.
  EXPECT_EQ(select_rewrite_candidates(report_of(30).findings, most_findings_sent).size(), 24u);
}

// Matching is case-sensitive: "ZH" falls back to English, while "zh-TW" maps to Simplified
// Chinese. Region subtags are ignored, and an unknown or empty tag gives English.
TEST(RewriteTargetLanguage, NamesTheResolvedLanguage) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ja", "Japanese"},
      {"ko-KR", "Korean"},
      {"ar", "Arabic"},
      {"hi", "Hindi"},
      {"zh-TW", "Simplified Chinese"},
      {"ZH", "English"},
      {"fr", "English"},
      {"", "English"},
  };
  for (const auto& [tag, name] : cases) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(rewrite_target_language(tag), name);
  }
}

// Keys come out in byte order with enums as snake_case names. confidence, modifiedAt and
// accessHint are left out, tags keep their order, and the largest 64-bit value shows expectedBytes
// is written exactly.
TEST(RewritePromptItem, WritesTheFindingWithItsKeysInByteOrder) {
  Finding f = finding("id-1");
  f.category = FindingCategory::download_installer;
  f.risk = RiskLevel::cautious;
  f.action = ActionKind::guided_cleanup;
  f.expectedBytes = 18446744073709551615ULL;
  EXPECT_EQ(rewrite_prompt_item(f).dump(),
            R"({"action":"guided_cleanup","category":"download_installer",)"
            R"("expectedBytes":18446744073709551615,"id":"id-1","impact":"rule impact",)"
            R"("name":"target","path":"/home/u/project/target","reason":"rule reason",)"
            R"("risk":"cautious","tags":["rust","build"]})");
}

// An empty report, and one whose only findings are at 0.5, both succeed without a connection, even
// with an empty endpoint, and the report is left byte for byte unchanged.
TEST(RewriteFindings, SendsNothingWithoutConfidentFindings) {
  loopback::server server({completion_reply(R"({"items":[]})")});
  ScanReport empty;
  ScanReport doubtful = report_of(2);
  for (auto& f : doubtful.findings) f.confidence = 0.5F;
  const ScanReport before = doubtful;
  EXPECT_TRUE(rewrite_findings(empty, "en", endpoint_of(server)));
  EXPECT_TRUE(rewrite_findings(doubtful, "en", endpoint_of(server)));
  // Not even a missing configuration matters when nothing is to be sent.
  EXPECT_TRUE(rewrite_findings(doubtful, "en", llm_endpoint{}));
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_EQ(json::to_text(doubtful), json::to_text(before));
}

// The primary model gets a 503 and the fallback model gets the same user message. Only f0, named
// in the fallback's reply, changes.
TEST(RewriteFindings, AsksTheFallbackWithTheSamePromptWhenThePrimaryFails) {
  loopback::server server(
      {loopback::status_reply(503),
       completion_reply(R"({"items":[{"id":"f0","reason":"neu","impact":"neu"}]})")});
  ScanReport report = report_of(2);
  ASSERT_TRUE(rewrite_findings(report, "hi-IN", endpoint_of(server)));
  EXPECT_EQ(report.findings[0].reason, "neu");
  EXPECT_EQ(report.findings[1].reason, "rule reason");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto first = nlohmann::json::parse(requests[0].body);
  const auto second = nlohmann::json::parse(requests[1].body);
  EXPECT_EQ(first["model"], "gpt-5.4");
  EXPECT_EQ(second["model"], "auto");
  // The user message is the prompt with sorted keys: items, then rules, targetLanguage and task.
  // hi-IN resolves to Hindi.
  const std::string user = first["messages"][1]["content"];
  EXPECT_EQ(second["messages"][1]["content"], user);
  EXPECT_THAT(user, ::testing::StartsWith(R"({"items":[{"action":"quarantine",)"));
  EXPECT_THAT(user,
              ::testing::EndsWith(
                  R"(],"rules":["Never describe a finding as safer than its risk level implies.",)"
                  R"("Do not add new actions or promises.","Keep reason concise and concrete.",)"
                  R"("Keep impact practical and conservative.","Preserve the ids exactly."],)"
                  R"("targetLanguage":"Hindi","task":"Rewrite the reason and impact for each )"
                  R"(finding in the requested product language."})"));
}

// When both models fail, the error is the fallback's 401, not the primary's 503, and the report is
// unchanged.
TEST(RewriteFindings, FailsWithTheFallbacksErrorAndChangesNothing) {
  loopback::server server({loopback::status_reply(503), loopback::status_reply(401)});
  ScanReport report = report_of(3);
  const std::string before = json::to_text(report);
  auto rewritten = rewrite_findings(report, "en", endpoint_of(server));
  ASSERT_FALSE(rewritten);
  EXPECT_EQ(rewritten.error().message, "LLM provider returned 401 Unauthorized");
  EXPECT_EQ(json::to_text(report), before);
  // Exactly two connections were made, one for each model, with no third attempt.
  EXPECT_EQ(server.connections(), 2u);
}

// Each क is one character but three bytes, so the cut points below count characters. Worked
// limits: reason 200 becomes 180, impact 250 becomes 220, hint 150 becomes 140, and a reason of
// 150 stays whole.
TEST(RewriteFindings, MergesByIdOverTheCandidatesWithinTheLengthLimits) {
  const std::string hindi = "क";
  nlohmann::json items = nlohmann::json::array({
      {{"id", "f24"}, {"reason", "25th"}, {"impact", "25th"}},
      {{"id", "f1"}, {"reason", "first"}, {"impact", "first"}, {"access_hint", "first"}},
      {{"id", "f1"}, {"reason", "second"}, {"impact", "second"}},
      {{"id", "f2"}, {"reason", ""}, {"impact", "i"}, {"access_hint", ""}},
      {{"id", "f3"}, {"reason", "  padded  "}, {"impact", "i"}, {"access_hint", nullptr}},
      {{"id", "f4"},
       {"reason", repeat(hindi, 200)},
       {"impact", repeat(hindi, 250)},
       {"access_hint", repeat(hindi, 150)}},
      {{"id", "f5"}, {"reason", repeat(hindi, 150)}, {"impact", "i"}},
      {{"id", "nobody"}, {"reason", "x"}, {"impact", "x"}},
  });
  // The reply also names f24, which falls outside the 24 candidates f0 to f23, and an id no
  // finding has. Neither changes anything.
  loopback::server server({completion_reply(nlohmann::json{{"items", items}}.dump())});
  ScanReport report = report_of(30);
  ASSERT_TRUE(rewrite_findings(report, "hi", endpoint_of(server)));
  const auto& f = report.findings;

  // f24 was not a candidate, so its rule text stays.
  EXPECT_EQ(f[24].reason, "rule reason");
  // For the duplicate f1, the later item's reason wins. The hint set by the first item stays,
  // because the second item has none.
  EXPECT_EQ(f[1].reason, "second");
  EXPECT_EQ(f[1].accessHint, "first");
  // An empty reason or hint from the reply replaces the rule text with "".
  EXPECT_EQ(f[2].reason, "");
  EXPECT_EQ(f[2].accessHint, "");
  // Reasons are trimmed of surrounding white space, and a null hint leaves the rule hint in place.
  EXPECT_EQ(f[3].reason, "padded");
  EXPECT_EQ(f[3].accessHint, "rule hint");
  EXPECT_EQ(f[4].reason, repeat(hindi, 180));
  EXPECT_EQ(f[4].impact, repeat(hindi, 220));
  EXPECT_EQ(f[4].accessHint, repeat(hindi, 140));
  EXPECT_EQ(f[5].reason, repeat(hindi, 150));
  // f0 is a candidate the reply never mentions, so its rule text stays.
  EXPECT_EQ(f[0].reason, "rule reason");
  EXPECT_EQ(f.size(), 30u);
}

}  // namespace
}  // namespace vantrel
