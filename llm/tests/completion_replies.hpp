#pragma once

// Replies of a chat-completions endpoint, as the loopback server plays them.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "loopback_server.hpp"
#include "vantrel/llm/exchange.hpp"

namespace vantrel::test {

// A reply with one choice whose message content is `content`.
inline loopback::reply completion_reply(std::string_view content) {
  nlohmann::json body = {{"choices", {{{"message", {{"content", content}}}}}}};
  return loopback::json_reply(200, body.dump());
}

inline llm_endpoint endpoint_of(const loopback::server& server) {
  return {.base_url = server.base_url() + "/v1", .api_key = "sk-test-key"};
}

}  // namespace vantrel::test
