#pragma once

// One exchange with a chat-completions endpoint in the OpenAI style: the
// rewrite prompt goes out with a model name, rewrite items come back.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/result.hpp"

namespace vantrel {

// Where the language model is reached. The program reads it once at start
// and passes it down; it keeps no key of its own.
struct llm_endpoint {
  // The API root, such as "https://host/v1"; empty when not configured.
  std::string base_url;
  // The bearer key; empty when not configured. It goes into the
  // Authorization header and into no other text.
  std::string api_key;
  // Bounds the wait for the reply's head and, once more, for its body.
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

// VANTREL_LLM_BASE_URL and VANTREL_LLM_API_KEY; an unset or empty variable
// leaves its value empty.
llm_endpoint llm_endpoint_from_environment();

inline constexpr std::string_view primary_model = "gpt-5.4";
inline constexpr std::string_view fallback_model = "auto";

// The reply records keep the wire's own names.
struct RewriteItem {
  std::string id;
  std::string reason;
  std::string impact;
  std::optional<std::string> access_hint;
};

struct RewriteEnvelope {
  std::vector<RewriteItem> items;
  static result<RewriteEnvelope> from_json(std::string_view text);
};

struct Message {
  std::string content;
};

struct Choice {
  Message message;
};

struct CompletionResponse {
  std::vector<Choice> choices;
  static result<CompletionResponse> from_json(std::string_view body);
};

// One attempt with `model`; no retry. The items come in the reply's order.
// An error never holds the key, not even where the reply echoes it back.
result<std::vector<RewriteItem>> request_rewrite(const llm_endpoint& endpoint,
                                                 std::string_view model,
                                                 const nlohmann::json& prompt);

// The endpoint as the front end is told of it.
struct LlmProviderInfo {
  std::string provider;
  std::string endpointLabel;
  std::string primaryModel;
  std::string fallbackModel;
  bool locked = true;
  std::vector<std::string> notes;

  // Appends the compact JSON object, keys in declaration order.
  void serialize(std::string& out) const;
};

// For records that carry it, such as the bootstrap payload.
inline void write_json(std::string& out, const LlmProviderInfo& value) {
  value.serialize(out);
}

// `endpointLabel` is the configured base URL as it stands, empty when none is.
LlmProviderInfo llm_provider_info(std::string_view language, const llm_endpoint& endpoint);

}  // namespace vantrel
