/*
 * Checks the update check against a loopback server that answers with queued replies. Each test
 * builds a release service pointing at that server, calls check_for_updates, and compares the
 * returned UpdateInfo or error text with what the host expects. The cases cover the request sent,
 * how the release tag is compared, how the note is picked, other HTTP statuses, unreadable bodies
 * and failed connections. The last test covers UpdateInfo's JSON form.
 */
#include "vantrel/host/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "loopback_server.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The 300 ms timeout keeps the silent and stalled replies short. The web base is a fixed text, so
// the fallback release address can be checked exactly.
release_service service_of(const loopback::server& server) {
  return {.api_base = server.base_url(), .web_base = "https://web.example", .timeout = 300ms};
}

// The server holds just this one reply and lives only for the call, so each case runs against a
// fresh server.
result<UpdateInfo> check(loopback::reply reply, std::string_view language = "en") {
  loopback::server server({std::move(reply)});
  return check_for_updates(language, service_of(server));
}

loopback::reply release_reply(const nlohmann::json& release) {
  return loopback::json_reply(200, release.dump());
}

// Besides the user agent, the request must carry no authorization header and no body. The agent's
// version is the program's own, 1.0.1.
TEST(UpdateCheck, GetsTheLatestReleaseWithItsUserAgentAlone) {
  loopback::server server({release_reply({{"tag_name", "v1.0.1"}, {"html_url", "u"}})});
  ASSERT_TRUE(check_for_updates("en", service_of(server)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/repos/pennick/vantrel/releases/latest");
  EXPECT_EQ(requests[0].header("user-agent"), "Vantrel/1.0.1");
  EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
  EXPECT_EQ(requests[0].body, "");
}

// Only leading lowercase "v"s and surrounding spaces are removed, Unicode ones included.
// Availability is plain text inequality with "1.0.1", not an ordering. So "1.0.0" counts as
// available, and so do "V1.0.1" and the empty tag.
TEST(UpdateCheck, ComparesTheNormalizedTagAsText) {
  struct Case {
    std::string tag;
    std::string latest;
    bool available;
  };
  const Case cases[] = {
      {" v1.0.1 ", "1.0.1", false},
      {"vv1.0.2", "1.0.2", true},
      {"V1.0.1", "V1.0.1", true},
      {"1.0.0", "1.0.0", true},
      {"1.0.1.0", "1.0.1.0", true},
      {"", "", true},
      {"\u3000v1.0.1\u00a0", "1.0.1", false},
      {"v1.v0", "1.v0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tag \"" + c.tag + "\"");
    // The html_url is passed through unchecked, so even text that is not an address becomes
    // releaseUrl.
    auto info = check(release_reply({{"tag_name", c.tag}, {"html_url", "not a web address"}}));
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->currentVersion, "1.0.1");
    EXPECT_EQ(info->latestVersion, c.latest);
    EXPECT_EQ(info->available, c.available);
    EXPECT_EQ(info->releaseUrl, "not a web address");
  }
}

// The note is the first line that is not blank, trimmed of spaces, tabs, CR and Unicode spaces. A
// missing, null, empty or all-blank body gives no note.
TEST(UpdateCheck, TakesTheFirstLineWithWordsAsTheNote) {
  struct Case {
    const char* what;
    nlohmann::json release;
    std::vector<std::string> notes;
  };
  const nlohmann::json base = {{"tag_name", "v1.0.2"}, {"html_url", "u"}};
  auto with_body = [&](nlohmann::json body) {
    nlohmann::json release = base;
    release["body"] = std::move(body);
    return release;
  };
  const Case cases[] = {
      {"body missing", base, {}},
      {"body null", with_body(nullptr), {}},
      {"body empty", with_body(""), {}},
      {"only blank lines", with_body("\n  \r\n\t\n"), {}},
      {"blank lines first", with_body("\n\n  Fixes \r\nMore"), {"Fixes"}},
      {"a last line without line feed", with_body("\r\n Only line\u3000"), {"Only line"}},
      {"extra keys",
       {{"assets", {1, 2}},
        {"author", {{"login", "x"}}},
        {"tag_name", "1"},
        {"html_url", "u"},
        {"body", "Notes"}},
       {"Notes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = check(release_reply(c.release));
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->notes, c.notes);
  }
}

// Any status but 200 is not an error. The result has no latest version, points at the releases
// page under web_base, and carries one localized note naming the status. A status with no known
// reason phrase gets "<unknown status code>".
TEST(UpdateCheck, AnswersOtherStatusesWithANote) {
  struct Case {
    int status;
    const char* language;
    std::string note;
  };
  const Case cases[] = {
      {404, "en", "No public GitHub release exists yet for this repository."},
      {401, "en", "GitHub release check returned 401 Unauthorized."},
      {403, "en", "GitHub release check returned 403 Forbidden."},
      {503, "en", "GitHub release check returned 503 Service Unavailable."},
      {599, "en", "GitHub release check returned 599 <unknown status code>."},
      {403, "ja", "GitHub Release の確認結果は 403 Forbidden でした。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The body is a readable release, so the note comes from the status alone.
    auto info =
        check(loopback::json_reply(c.status, R"({"tag_name":"v9","html_url":"u"})"), c.language);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->latestVersion, std::nullopt);
    EXPECT_FALSE(info->available);
    EXPECT_EQ(info->releaseUrl, "https://web.example/pennick/vantrel/releases");
    EXPECT_EQ(info->notes, std::vector<std::string>{c.note});
  }
}

// Each unreadable reply gives one fixed message. This includes a duplicate key, trailing text and
// a body that never finishes within the timeout.
TEST(UpdateCheck, FailsToDecodeAReleaseItCannotRead) {
  struct Case {
    const char* what;
    loopback::reply reply;
  };
  const Case cases[] = {
      {"no html_url", loopback::json_reply(200, R"({"tag_name":"v1"})")},
      {"tag a number", loopback::json_reply(200, R"({"tag_name":1,"html_url":"u"})")},
      {"key twice", loopback::json_reply(200, R"({"tag_name":"a","tag_name":"b","html_url":"u"})")},
      {"array of two", loopback::json_reply(200, R"(["v1","u"])")},
      {"a string", loopback::json_reply(200, R"("v1")")},
      {"not JSON", loopback::json_reply(200, "<html></html>")},
      {"text after it", loopback::json_reply(200, R"({"tag_name":"v1","html_url":"u"} x)")},
      {"the body stalls", loopback::stalled_body_reply(R"({"tag_name":"v1","html_url":"u"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = check(c.reply);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message, "error decoding response body");
  }
  // A three-element array is accepted. With "v1.0.1" as its tag it equals the current version, so
  // nothing is available.
  auto array = check(loopback::json_reply(200, R"(["v1.0.1","u",null])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_FALSE(array->available);
}

TEST(UpdateCheck, FailsWithTheClientsMessageWhenTheServiceCannotBeAsked) {
  // Nothing listens on this port, so the connection fails. The message starts with the client's
  // own prefix and the full address it asked for.
  const std::string closed = "http://127.0.0.1:" + std::to_string(loopback::unused_port());
  auto refused = check_for_updates("en", {.api_base = closed, .web_base = "w", .timeout = 300ms});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, StartsWith("error sending request for url (" + closed
                                                  + "/repos/pennick/vantrel/releases/latest): "));

  // The server accepts but never answers, so the 300 ms timeout ends the call.
  auto silent = check(loopback::silent_reply());
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.error().message, HasSubstr("timed out"));
}

// Fields keep their declared order with no spaces. A missing latest version is written as null and
// empty notes as [].
TEST(UpdateInfo, IsWrittenAsOneCompactObject) {
  const UpdateInfo none{.currentVersion = "1.0.1",
                        .latestVersion = std::nullopt,
                        .available = false,
                        .releaseUrl = "https://github.com/pennick/vantrel/releases",
                        .notes = {"No public GitHub release exists yet for this repository."}};
  EXPECT_EQ(none.to_json(),
            R"({"currentVersion":"1.0.1","latestVersion":null,"available":false,)"
            R"("releaseUrl":"https://github.com/pennick/vantrel/releases",)"
            R"("notes":["No public GitHub release exists yet for this repository."]})");
  const UpdateInfo found{.currentVersion = "1.0.1",
                         .latestVersion = "1.0.2",
                         .available = true,
                         .releaseUrl = "u",
                         .notes = {}};
  EXPECT_EQ(found.to_json(),
            R"({"currentVersion":"1.0.1","latestVersion":"1.0.2","available":true,)"
            R"("releaseUrl":"u","notes":[]})");
}

}  // namespace
}  // namespace vantrel
