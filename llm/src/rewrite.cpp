/*
 * Rewrites the reason, impact and access hint of a scan's findings through a language model.
 * rewrite_findings takes the findings that reach the confidence threshold, in report order and up
 * to a cap, and turns each into a JSON item. It sends them with fixed task text, rules and the
 * target language's name. The model's items come back through request_rewrite, tried with the
 * primary model and then the fallback, and are merged into the same findings by id, with each text
 * cut to a kept length.
 */
#include "vantrel/llm/rewrite.hpp"

#include <array>
#include <string>
#include <utility>

#include "vantrel/core/json_write.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/llm/text.hpp"

namespace vantrel {

namespace {

constexpr std::string_view rewrite_task =
    "Rewrite the reason and impact for each finding in the requested product language.";

constexpr std::array<std::string_view, 5> rewrite_rules{
    "Never describe a finding as safer than its risk level implies.",
    "Do not add new actions or promises.",
    "Keep reason concise and concrete.",
    "Keep impact practical and conservative.",
    "Preserve the ids exactly.",
};

// The records' writer holds the one list of enum names; its output is the
// name in quotation marks, with nothing in it to escape.
template <typename Enum>
nlohmann::json enum_value(Enum value) {
  // For a quoted text of n characters, the n-2 between the quotes are kept.
  const std::string quoted = json::to_text(value);
  return quoted.substr(1, quoted.size() - 2);
}

// Each returned item is matched by id only against the findings that were sent, so an unsent
// finding is never changed and an item with an unknown id is dropped; where two items share an id,
// the later one wins.
void merge(std::vector<Finding>& findings, const std::vector<std::size_t>& candidates,
           const std::vector<RewriteItem>& items) {
  for (const RewriteItem& item : items) {
    for (std::size_t index : candidates) {
      Finding& finding = findings[index];
      if (finding.id != item.id) continue;
      finding.reason = truncate_chars(item.reason, longest_reason_kept);
      finding.impact = truncate_chars(item.impact, longest_impact_kept);
      // Without a hint from the model, the finding keeps its own access hint.
      if (item.access_hint) {
        finding.accessHint = truncate_chars(*item.access_hint, longest_access_hint_kept);
      }
      break;
    }
  }
}

}  // namespace

nlohmann::json action_kind_value(ActionKind value) {
  return enum_value(value);
}
nlohmann::json finding_category_value(FindingCategory value) {
  return enum_value(value);
}
nlohmann::json risk_level_value(RiskLevel value) {
  return enum_value(value);
}

std::string_view rewrite_target_language(std::string_view language) {
  const std::string_view code = resolve_language(language);
  if (code == "ja") return "Japanese";
  if (code == "ko") return "Korean";
  if (code == "ar") return "Arabic";
  if (code == "hi") return "Hindi";
  if (code == "zh-CN") return "Simplified Chinese";
  // Any code that resolve_language maps to none of these gets English.
  return "English";
}

std::vector<std::size_t> select_rewrite_candidates(const std::vector<Finding>& findings,
                                                   std::size_t limit) {
  std::vector<std::size_t> taken;
  // With limit 2 and qualifying findings at indices 0, 3 and 5, the scan stops after index 3 and
  // returns {0, 3}; a limit of 0 returns nothing.
  for (std::size_t index = 0; index < findings.size() && taken.size() < limit; ++index) {
    // False for NaN, as intended.
    if (findings[index].confidence >= rewrite_confidence_threshold) taken.push_back(index);
  }
  return taken;
}

nlohmann::json rewrite_prompt_item(const Finding& finding) {
  nlohmann::json item = nlohmann::json::object();
  item["action"] = action_kind_value(finding.action);
  item["category"] = finding_category_value(finding.category);
  item["expectedBytes"] = finding.expectedBytes;
  item["id"] = finding.id;
  item["impact"] = finding.impact;
  item["name"] = finding.name;
  item["path"] = finding.path;
  item["reason"] = finding.reason;
  item["risk"] = risk_level_value(finding.risk);
  item["tags"] = finding.tags;
  return item;
}

std::vector<nlohmann::json> build_prompt_items(const std::vector<std::size_t>& candidates,
                                               const std::vector<Finding>& findings) {
  std::vector<nlohmann::json> items;
  items.reserve(candidates.size());
  for (std::size_t index : candidates) items.push_back(rewrite_prompt_item(findings[index]));
  return items;
}

result<void> rewrite_findings(ScanReport& report, std::string_view language,
                              const llm_endpoint& endpoint) {
  // No findings, or no candidates, means success with no request made.
  if (report.findings.empty()) return {};
  const auto candidates = select_rewrite_candidates(report.findings, most_findings_sent);
  if (candidates.empty()) return {};

  nlohmann::json prompt = nlohmann::json::object();
  prompt["items"] = build_prompt_items(candidates, report.findings);
  prompt["rules"] = rewrite_rules;
  prompt["targetLanguage"] = rewrite_target_language(language);
  prompt["task"] = rewrite_task;

  auto items = request_rewrite(endpoint, primary_model, prompt);
  // The fallback model is asked only when the primary one fails; if it fails too, its error is
  // returned and the report is left untouched.
  if (!items) items = request_rewrite(endpoint, fallback_model, prompt);
  if (!items) return tl::make_unexpected(std::move(items).error());
  merge(report.findings, candidates, *items);
  return {};
}

}  // namespace vantrel
