/*
 * Drives request_rewrite and the endpoint helpers against a loopback server that plays scripted
 * replies and records each request it reads. Each test starts a server with a list of replies,
 * points an llm_endpoint at it through endpoint_of, and checks either the recorded request bytes
 * or the returned items or error text. The cases pin down the request body byte for byte, the
 * error text for bad statuses and malformed replies, how the JSON object is found inside the
 * completion content, time-outs, configuration checks, and that the API key never appears in an
 * error. The last tests cover llm_provider_info's output and reading the endpoint from the
 * environment.
 */
#include "vantrel/llm/exchange.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "completion_replies.hpp"
#include "loopback_server.hpp"
#include "vantrel/core/json_write.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::completion_reply;
using test::endpoint_of;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Text outside ASCII must go out as UTF-8, not as escapes.
const nlohmann::json prompt = {{"task", "t \u0915"}, {"items", {{{"id", "a"}}}}};

// One attempt against a server that plays `reply`.
result<std::vector<RewriteItem>> attempt(loopback::reply reply) {
  // The server gets a list holding only this reply, and the prompt and primary model are fixed, so
  // each caller varies nothing but what the server answers.
  loopback::server server({std::move(reply)});
  return request_rewrite(endpoint_of(server), primary_model, prompt);
}

// The expected body is assembled by hand. Every object has its keys in byte order (content before
// role; messages, model, temperature), there are no spaces, and the user message is the prompt
// serialized again as a JSON string.
TEST(RequestRewrite, PostsTheSortedCompactBodyWithOnlyItsTwoHeaders) {
  loopback::server server({completion_reply(R"({"items":[]})")});
  auto endpoint = endpoint_of(server);
  ASSERT_TRUE(request_rewrite(endpoint, "gpt-5.4", prompt));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/chat/completions");
  EXPECT_EQ(r.header("authorization"), "Bearer sk-test-key");
  EXPECT_EQ(r.header("content-type"), "application/json");
  // Only Authorization and Content-Type come from the client; no User-Agent is added when the
  // endpoint gives none.
  EXPECT_EQ(r.header("user-agent"), std::nullopt);

  const std::string system =
      "You rewrite disk-cleanup explanations. Never change risk, action, or safety posture. "
      "Return JSON only with shape "
      R"({"items":[{"id":"...","reason":"...","impact":"...","access_hint":"..."}]}.)";
  // The literal must match the text the client sends. Pinning its length at 188 bytes makes an
  // accidental edit of this copy fail here as well as in the body comparison.
  EXPECT_EQ(system.size(), 188u);
  std::string expected = R"({"messages":[{"content":)";
  // write_json encodes the system text, which contains quotes, so the expected escaping follows
  // the project's own JSON writer rather than a hand-escaped copy.
  write_json(expected, system);
  expected += R"(,"role":"system"},{"content":)";
  write_json(expected, std::string(R"({"items":[{"id":"a"}],"task":"t क"})"));
  // temperature is expected as the bare integer 0.
  expected += R"(,"role":"user"}],"model":"gpt-5.4","temperature":0})";
  EXPECT_EQ(r.body, expected);
}

// A trailing slash on base_url is kept, and "/chat/completions" is appended unchanged, so the
// target becomes "/v1//chat/completions" rather than a normalized path.
TEST(RequestRewrite, AppendsThePathWithoutTouchingSlashes) {
  loopback::server server({completion_reply(R"({"items":[]})")});
  llm_endpoint endpoint = endpoint_of(server);
  endpoint.base_url += "/";
  ASSERT_TRUE(request_rewrite(endpoint, "auto", prompt));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1//chat/completions");
}

// Any status outside 200 to 299 fails with the number and its standard reason phrase. A status
// without a phrase, such as 599, reads "<unknown status code>".
TEST(RequestRewrite, FailsOnAStatusOutsideTwoHundredsWithItsReasonPhrase) {
  struct Case {
    int status;
    const char* expected;
  };
  const Case cases[] = {
      {401, "LLM provider returned 401 Unauthorized"},
      {403, "LLM provider returned 403 Forbidden"},
      {404, "LLM provider returned 404 Not Found"},
      {503, "LLM provider returned 503 Service Unavailable"},
      {599, "LLM provider returned 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The body would read as a good answer: it must not be looked at.
    const nlohmann::json good = {{"choices", {{{"message", {{"content", R"({"items":[]})"}}}}}}};
    // Each failing status comes with a completion that would parse, so the status alone must be
    // what turns the result into an error.
    auto items = attempt(loopback::json_reply(c.status, good.dump()));
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().message, c.expected);
  }
}

// How the object is taken out of the content. White space, a json fence and surrounding prose are
// all tolerated. A stray brace after the object is kept in the parsed text and fails as trailing
// characters. "} then {" fails because no '}' follows the first '{'.
TEST(RequestRewrite, ReadsTheItemsOutOfTheContent) {
  const std::string object =
      R"({"items":[{"id":"a","reason":"r","impact":"i","access_hint":"h"}]})";
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> ids;  // empty when it fails
    std::string error_start;
  };
  // Item rules shown here: unknown keys are skipped, and only snake_case access_hint counts
  // (accessHint is ignored). A repeated key is an error. An item may also be a 4-element array of
  // id, reason, impact and hint, but 3 elements are rejected.
  const Case cases[] = {
      {"exactly the object", object, {"a"}, ""},
      {"blanks and line breaks around", "\n  " + object + " \r\n", {"a"}, ""},
      {"in a fenced block", "```json\n" + object + "\n```", {"a"}, ""},
      {"prose around", "Here you go: " + object + " Done.", {"a"}, ""},
      {"a stray brace after", object + " }", {}, "trailing characters at line 1 column"},
      {"no opening brace", "no object here]", {}, "No JSON object found in completion content"},
      {"only brace before the first opening one",
       "} then {",
       {},
       "No JSON object terminator found in completion content"},
      {"no brace after the opening one",
       "{ unterminated",
       {},
       "No JSON object terminator found in completion content"},
      {"an item without reason",
       R"({"items":[{"id":"a","impact":"i"}]})",
       {},
       "missing field `reason`"},
      {"an item with id twice",
       R"({"items":[{"id":"a","id":"b","reason":"r","impact":"i"}]})",
       {},
       "duplicate field `id` at line 1 column"},
      {"unknown keys ignored",
       R"({"items":[{"x":[1,{}],"id":"a","reason":"r","impact":"i",
         "accessHint":"ignored"}],"note":null})",
       {"a"},
       ""},
      {"an item in array form", R"({"items":[["a","r","i",null]]})", {"a"}, ""},
      {"an array item missing a value",
       R"({"items":[["a","r","i"]]})",
       {},
       "invalid length 3, expected struct RewriteItem with 4 elements"},
      {"no items", R"({"items":[]})", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto items = attempt(completion_reply(c.content));
    if (c.error_start.empty()) {
      // On an unexpected rejection, the error message is printed so the failing case explains
      // itself.
      ASSERT_TRUE(items) << items.error().message;
      std::vector<std::string> ids;
      for (const auto& item : *items) ids.push_back(item.id);
      EXPECT_EQ(ids, c.ids);
    } else {
      ASSERT_FALSE(items);
      // Only the prefix is compared, because many messages end with a line and column that depend
      // on the content.
      EXPECT_THAT(items.error().message, StartsWith(c.error_start));
    }
  }
}

// An absent hint and a JSON null both read as no hint, while "" is kept as an empty hint.
// rewrite_findings relies on this difference when merging.
TEST(RequestRewrite, ReadsAnAbsentOrNullAccessHintAsNone) {
  auto items =
      attempt(completion_reply(R"({"items":[{"id":"a","reason":"r","impact":"i"},)"
                               R"({"id":"b","reason":"r","impact":"i","access_hint":null},)"
                               R"({"id":"c","reason":"r","impact":"i","access_hint":""}]})"));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].access_hint, std::nullopt);
  EXPECT_EQ((*items)[1].access_hint, std::nullopt);
  EXPECT_EQ((*items)[2].access_hint, "");
}

TEST(RequestRewrite, FailsOnAReplyThatIsNotACompletion) {
  struct Case {
    const char* what;
    std::string body;
    std::string error_start;
  };
  // A reply with no choices gets its own message, while a missing field, a null content, text
  // after the JSON and non-JSON each fail while decoding.
  const Case cases[] = {
      {"no choices", R"({"choices":[]})", "LLM provider returned no choices"},
      {"choices missing", R"({"id":"x"})", "missing field `choices`"},
      {"content null", R"({"choices":[{"message":{"content":null}}]})",
       "invalid type: null, expected a string at line 1 column"},
      {"text after the reply", R"({"choices":[]} x)", "trailing characters at line 1 column"},
      {"not JSON", "<html>", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every body is sent with status 200, so only its shape decides the outcome.
    auto items = attempt(loopback::json_reply(200, c.body));
    ASSERT_FALSE(items);
    EXPECT_THAT(items.error().message, StartsWith(c.error_start));
  }
}

// With two choices, the items come from the first choice alone; the second choice's items are
// neither merged nor checked.
TEST(RequestRewrite, UsesOnlyTheFirstChoice) {
  const nlohmann::json body = {
      {"choices",
       {{{"message", {{"content", R"({"items":[{"id":"first","reason":"r","impact":"i"}]})"}}}},
        {{"message", {{"content", R"({"items":[{"id":"second","reason":"r","impact":"i"}]})"}}}}}}};
  auto items = attempt(loopback::json_reply(200, body.dump()));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().id, "first");
}

// With a 300 ms time-out, a server that never sends a head fails as a send error naming the URL. A
// head followed by a stalled body fails while reading the body. Both messages contain "timed out".
TEST(RequestRewrite, GivesUpWhenTheReplyDoesNotComeInTime) {
  struct Case {
    const char* what;
    loopback::reply reply;
    const char* error_start;
  };
  const Case cases[] = {
      {"no head", loopback::silent_reply(), "error sending request for url ("},
      {"the body stalls", loopback::stalled_body_reply(R"({"choices":[]})"),
       "error reading response body: operation timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loopback::server server({c.reply});
    llm_endpoint endpoint = endpoint_of(server);
    // A short time-out keeps the test quick; the default read from the environment is 20 seconds.
    endpoint.timeout = 300ms;
    auto items = request_rewrite(endpoint, primary_model, prompt);
    ASSERT_FALSE(items);
    EXPECT_THAT(items.error().message, StartsWith(c.error_start));
    EXPECT_THAT(items.error().message, HasSubstr("timed out"));
  }
}

// Configuration is checked before any connection is made. An empty base URL, an empty key, both,
// or plain http to a host that is not loopback each fail with their own message.
TEST(RequestRewrite, FailsAtOnceWithoutAUsableBaseUrlOrKey) {
  loopback::server server({completion_reply(R"({"items":[]})")});
  // The same server, reached by an address that is not a loopback one.
  const std::string in_clear =
      "http://0.0.0.0" + server.base_url().substr(std::string_view("http://127.0.0.1").size());
  struct Case {
    std::string base_url;
    std::string api_key;
    const char* expected;
  };
  const Case cases[] = {
      {"", "sk-test-key", "LLM endpoint is not configured: VANTREL_LLM_BASE_URL is not set"},
      {server.base_url(), "", "LLM endpoint is not configured: VANTREL_LLM_API_KEY is not set"},
      {"", "",
       "LLM endpoint is not configured: VANTREL_LLM_BASE_URL and VANTREL_LLM_API_KEY are not set"},
      {in_clear + "/v1", "sk-test-key",
       "LLM endpoint is not configured: VANTREL_LLM_BASE_URL must begin with https://, or with "
       "http:// for a loopback host (localhost, 127.0.0.0/8, ::1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto items = request_rewrite({.base_url = c.base_url, .api_key = c.api_key}, "auto", prompt);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().message, c.expected);
  }
  // Zero connections shows that every case failed before dialing, including the one whose URL
  // would have reached a listening server.
  EXPECT_EQ(server.connections(), 0u);
}

TEST(RequestRewrite, NeverPutsTheKeyIntoAnError) {
  // A 51-character key made of one repeated letter cannot turn up by chance in any message, so a
  // substring check is reliable.
  const std::string key = "sk-" + std::string(48, 'Q');
  // The last two echo the Authorization header where the reader quotes it.
  std::vector<loopback::reply> replies = {
      loopback::status_reply(401),
      loopback::json_reply(200, "not json"),
      completion_reply("no object"),
      loopback::stalled_body_reply("{}"),
      loopback::json_reply(200, R"({"choices":"Bearer )" + key + R"("})"),
      completion_reply(R"({"items":")" + key + R"("})")};
  for (auto& reply : replies) {
    loopback::server server({std::move(reply)});
    // The 300 ms time-out bounds the stalled-body reply, so that case also ends quickly.
    auto items = request_rewrite({.base_url = server.base_url(), .api_key = key, .timeout = 300ms},
                                 "auto", prompt);
    ASSERT_FALSE(items);
    EXPECT_THAT(items.error().message, Not(HasSubstr(key)));
  }
  // unused_port is expected to give a port with no listener, so the connection fails at connect
  // time.
  const std::string closed = "http://127.0.0.1:" + std::to_string(loopback::unused_port()) + "/v1";
  auto refused = request_rewrite({.base_url = closed, .api_key = key}, "auto", prompt);
  ASSERT_FALSE(refused);
  // The connection error names the full URL, base plus "/chat/completions", yet still leaves out
  // the key.
  EXPECT_THAT(refused.error().message, HasSubstr(closed + "/chat/completions"));
  EXPECT_THAT(refused.error().message, Not(HasSubstr(key)));
  // Provider info built from an endpoint that holds the key must not expose the key either.
  EXPECT_THAT(json::to_text(llm_provider_info("en", {.base_url = closed, .api_key = key})),
              Not(HasSubstr(key)));
}

// Keys come out in declaration order, not sorted as in the request body. The notes follow the
// language tag, and both model names are fixed, with locked set to true.
TEST(LlmProviderInfo, IsWrittenInDeclarationOrderWithTheNotesInTheLanguage) {
  const llm_endpoint endpoint{.base_url = "https://models.example/v1", .api_key = "sk-x"};
  EXPECT_EQ(json::to_text(llm_provider_info("ja", endpoint)),
            R"({"provider":"openai-compatible","endpointLabel":"https://models.example/v1",)"
            R"("primaryModel":"gpt-5.4","fallbackModel":"auto","locked":true,"notes":[)"
            R"("LLM エンドポイントはアプリに組み込まれています。",)"
            R"("主モデルは組み込みプロバイダー構成に固定されています。",)"
            R"("要求が失敗しても、Vantrel は決定論的なルール説明を維持します。"]})");
  // A language with no notes of its own, fr here, gets the English notes. An empty endpoint gives
  // an empty label rather than an error.
  const auto unset = llm_provider_info("fr", {});
  EXPECT_EQ(unset.endpointLabel, "");
  EXPECT_EQ(unset.notes.at(0), "The LLM endpoint is built into the application.");
}

TEST(LlmEndpoint, ComesFromTheEnvironmentWithEmptyMeaningUnset) {
  setenv("VANTREL_LLM_BASE_URL", "https://models.example/v1", 1);
  // An empty variable counts as unset, so the key reads back empty.
  setenv("VANTREL_LLM_API_KEY", "", 1);
  const auto read = llm_endpoint_from_environment();
  EXPECT_EQ(read.base_url, "https://models.example/v1");
  EXPECT_EQ(read.api_key, "");
  // The time-out does not come from the environment; it defaults to 20 seconds.
  EXPECT_EQ(read.timeout, std::chrono::seconds(20));
  // setenv and unsetenv change the environment for the whole process, so both variables are
  // removed again before the last check and before other tests run.
  unsetenv("VANTREL_LLM_BASE_URL");
  unsetenv("VANTREL_LLM_API_KEY");
  EXPECT_EQ(llm_endpoint_from_environment().base_url, "");
}

}  // namespace
}  // namespace vantrel
