/*
 * Talks to an OpenAI-style chat-completions endpoint. The endpoint comes from the environment and
 * is refused unless both values are set and the URL is https or loopback http. The prompt is
 * posted as a system and user message pair, and the first choice's content is parsed into rewrite
 * items. The json::schema specialisations give the project's JSON reader the wire fields of each
 * reply record. request_rewrite wraps one attempt so that any error text has the API key replaced.
 * The file also builds the provider description for the front end, with notes from the text
 * catalogue.
 */
#include "vantrel/llm/exchange.hpp"

#include <cstdlib>
#include <tuple>
#include <utility>

#include "vantrel/core/json_read.hpp"
#include "vantrel/core/json_write.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/http/client.hpp"
#include "vantrel/llm/text.hpp"

namespace vantrel {

template <>
struct json::schema<RewriteItem> {
  static constexpr std::string_view name = "RewriteItem";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{
      field("id", &RewriteItem::id),
      field("reason", &RewriteItem::reason),
      field("impact", &RewriteItem::impact),
      field("access_hint", &RewriteItem::access_hint),
  };
};

template <>
struct json::schema<RewriteEnvelope> {
  static constexpr std::string_view name = "RewriteEnvelope";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{field("items", &RewriteEnvelope::items)};
};

template <>
struct json::schema<Message> {
  static constexpr std::string_view name = "Message";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{field("content", &Message::content)};
};

template <>
struct json::schema<Choice> {
  static constexpr std::string_view name = "Choice";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{field("message", &Choice::message)};
};

template <>
struct json::schema<CompletionResponse> {
  static constexpr std::string_view name = "CompletionResponse";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{field("choices", &CompletionResponse::choices)};
};

namespace {

constexpr std::string_view provider_label = "openai-compatible";

// The shape the model is asked to answer in, spelled out for it.
constexpr std::string_view system_message =
    "You rewrite disk-cleanup explanations. Never change risk, action, or safety posture. "
    "Return JSON only with shape "
    R"({"items":[{"id":"...","reason":"...","impact":"...","access_hint":"..."}]})"
    ".";

// An unset variable and one set to "" both give an empty string, which check_configured reports as
// not set.
std::string getenv_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string completions_url(const llm_endpoint& endpoint) {
  return endpoint.base_url + "/chat/completions";
}

// Both missing names go into one message when both are empty. The scheme test runs on the full
// completions URL, the one actually sent, and an error from reading it is passed on unchanged.
result<void> check_configured(const llm_endpoint& endpoint) {
  const bool no_url = endpoint.base_url.empty();
  const bool no_key = endpoint.api_key.empty();
  if (no_url || no_key) {
    std::string missing = no_url && no_key ? "VANTREL_LLM_BASE_URL and VANTREL_LLM_API_KEY are"
                          : no_url         ? "VANTREL_LLM_BASE_URL is"
                                           : "VANTREL_LLM_API_KEY is";
    return fail("LLM endpoint is not configured: " + missing + " not set");
  }
  // The key must not travel in clear text; local model servers are on this
  // machine, where it does not travel at all.
  const auto safe = http::is_encrypted_or_loopback(completions_url(endpoint));
  if (!safe) return tl::make_unexpected(safe.error());
  if (!*safe) {
    return fail(
        "LLM endpoint is not configured: VANTREL_LLM_BASE_URL must begin with https://, or "
        "with http:// for a loopback host (localhost, 127.0.0.0/8, ::1)");
  }
  return {};
}

// Compact, keys in ascending byte order (nlohmann's default object), non-ASCII
// as UTF-8. A byte sequence that is not UTF-8 is replaced rather than thrown on.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The prompt is dumped to text and sent as the user message's content string, so it is serialised
// twice: once here and once more inside the body. Keys come out sorted, content before role, and
// messages before model and temperature.
std::string request_body(std::string_view model, const nlohmann::json& prompt) {
  auto message = [](std::string_view content, std::string_view role) {
    nlohmann::json m = nlohmann::json::object();
    m["content"] = content;
    m["role"] = role;
    return m;
  };
  nlohmann::json body = nlohmann::json::object();
  body["messages"] =
      nlohmann::json::array({message(system_message, "system"), message(compact(prompt), "user")});
  body["model"] = model;
  body["temperature"] = 0;
  return compact(body);
}

// The whole content, else the text from its first "{" to its last "}".
result<std::vector<RewriteItem>> items_from_content(std::string_view content) {
  // A content that parses whole is used as it stands. Otherwise text wrapped around the object, as
  // in 'Here: {"items":[]} done', is cut from the first "{" to the last "}" and parsed once more.
  // Only that second parse's error is returned.
  if (auto whole = RewriteEnvelope::from_json(content)) return std::move(whole->items);
  const std::size_t open = content.find('{');
  if (open == std::string_view::npos) return fail("No JSON object found in completion content");
  const std::size_t close = content.rfind('}');
  // close < open when the only "}" comes before the first "{", as in "} {".
  if (close == std::string_view::npos || close < open) {
    return fail("No JSON object terminator found in completion content");
  }
  auto inner = RewriteEnvelope::from_json(content.substr(open, close - open + 1));
  if (!inner) return tl::make_unexpected(std::move(inner).error());
  return std::move(inner->items);
}

}  // namespace

// The timeout is left at the struct's default of 20 seconds.
llm_endpoint llm_endpoint_from_environment() {
  return {.base_url = getenv_or_empty("VANTREL_LLM_BASE_URL"),
          .api_key = getenv_or_empty("VANTREL_LLM_API_KEY")};
}

result<RewriteEnvelope> RewriteEnvelope::from_json(std::string_view text) {
  return json::from_text<RewriteEnvelope>(text);
}

result<CompletionResponse> CompletionResponse::from_json(std::string_view body) {
  return json::from_text<CompletionResponse>(body);
}

namespace {

// Configuration is checked before any client exists, so nothing is sent without a key or in clear
// text to a remote host. The client is spent by send. Any status outside 200 to 299 fails before
// the body is read, with a text such as "LLM provider returned 503 Service Unavailable". Only the
// first choice is used, and its content is trimmed of white space before parsing.
result<std::vector<RewriteItem>> attempt(const llm_endpoint& endpoint, std::string_view model,
                                         const nlohmann::json& prompt) {
  if (auto configured = check_configured(endpoint); !configured) {
    return tl::make_unexpected(std::move(configured).error());
  }
  auto client = http::client::create({.timeout = endpoint.timeout});
  if (!client) return tl::make_unexpected(std::move(client).error());
  auto sent = std::move(*client).send({.method = http::method::post,
                                       .url = completions_url(endpoint),
                                       .bearer_token = endpoint.api_key,
                                       .json_body = request_body(model, prompt)});
  if (!sent) return tl::make_unexpected(std::move(sent).error());
  if (sent->status() < 200 || sent->status() > 299) {
    return fail("LLM provider returned " + http::status_text(sent->status()));
  }
  auto body = sent->read_body();
  if (!body) return tl::make_unexpected(std::move(body).error());
  auto reply = CompletionResponse::from_json(*body);
  if (!reply) return tl::make_unexpected(std::move(reply).error());
  if (reply->choices.empty()) return fail("LLM provider returned no choices");
  return items_from_content(trim_white_space(reply->choices.front().message.content));
}

// The reader's messages quote the values they stumble on, so a reply that
// echoes the Authorization header would otherwise carry the key out.
void remove_key(std::string& message, std::string_view key) {
  if (key.empty()) return;
  constexpr std::string_view stand_in = "<key>";
  // The search resumes just past the inserted "<key>", so a key containing "<key>" is not found
  // again inside its own replacement. Adjacent copies are all replaced: "abcabc" with key "abc"
  // becomes "<key><key>". An empty key returns early, because it would match at every position.
  for (std::size_t at = message.find(key); at != std::string::npos;
       at = message.find(key, at + stand_in.size())) {
    message.replace(at, key.size(), stand_in);
  }
}

}  // namespace

result<std::vector<RewriteItem>> request_rewrite(const llm_endpoint& endpoint,
                                                 std::string_view model,
                                                 const nlohmann::json& prompt) {
  // Only a failure's message is scrubbed; the items of a success are returned as they came.
  auto items = attempt(endpoint, model, prompt);
  if (!items) remove_key(items.error().message, endpoint.api_key);
  return items;
}

void LlmProviderInfo::serialize(std::string& out) const {
  json::object_writer(out)
      .field("provider", provider)
      .field("endpointLabel", endpointLabel)
      .field("primaryModel", primaryModel)
      .field("fallbackModel", fallbackModel)
      .field("locked", locked)
      .field("notes", notes)
      .close();
}

// locked is always true here. The three notes are translated into the requested language and kept
// in endpoint, primary, fallback order. A key the catalogue lacks yields an empty note.
LlmProviderInfo llm_provider_info(std::string_view language, const llm_endpoint& endpoint) {
  LlmProviderInfo info{.provider = std::string(provider_label),
                       .endpointLabel = endpoint.base_url,
                       .primaryModel = std::string(primary_model),
                       .fallbackModel = std::string(fallback_model),
                       .locked = true,
                       .notes = {}};
  for (const char* key : {"llm.note.endpoint", "llm.note.primary", "llm.note.fallback"}) {
    info.notes.emplace_back(translate(language, key));
  }
  return info;
}

}  // namespace vantrel
