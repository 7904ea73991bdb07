#pragma once

// Rewrites the explanations of a report's most confident findings in the
// user's language through the language model, within fixed length limits.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/llm/exchange.hpp"

namespace vantrel {

inline constexpr float rewrite_confidence_threshold = 0.65F;
inline constexpr std::size_t most_findings_sent = 24;
inline constexpr std::size_t longest_reason_kept = 180;
inline constexpr std::size_t longest_impact_kept = 220;
inline constexpr std::size_t longest_access_hint_kept = 140;

// Changes only the reason, impact and access hint of the findings sent, and
// only after a successful reply: asks the primary model, then once the
// fallback model with the same prompt. The error is the fallback's.
result<void> rewrite_findings(ScanReport& report, std::string_view language,
                              const llm_endpoint& endpoint);

// The positions of the first `limit` findings, in report order, whose
// confidence reaches the threshold (as 32-bit floats; NaN never does).
std::vector<std::size_t> select_rewrite_candidates(const std::vector<Finding>& findings,
                                                   std::size_t limit);

std::vector<nlohmann::json> build_prompt_items(const std::vector<std::size_t>& candidates,
                                               const std::vector<Finding>& findings);

nlohmann::json rewrite_prompt_item(const Finding& finding);

// The language named in the prompt for a language tag: "Japanese", ...,
// "English" for anything the catalogue does not know.
std::string_view rewrite_target_language(std::string_view language);

// The enum names of the records' JSON form, as JSON strings.
nlohmann::json action_kind_value(ActionKind value);
nlohmann::json finding_category_value(FindingCategory value);
nlohmann::json risk_level_value(RiskLevel value);

}  // namespace vantrel
