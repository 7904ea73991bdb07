/*
 * Tests the bridge between the page and the program, and the queue that runs its commands.
 * preferred_languages is given a lookup function over a map in place of the environment.
 * read_bridge_call is fed posted JSON texts: it must read only those that carry the token, and it
 * must tell a command call, an announcement and an unreadable call apart. Reply builders, the
 * app-address check and the injected script are checked by their text. command_queue is then
 * driven by a handler that records the order, arguments and thread of each command it runs.
 */
#include "bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "command_queue.hpp"

namespace vantrel::webview {
namespace {

using nlohmann::json;

// Per the cases: LC_ALL outranks LANG, and an empty LC_ALL counts as unset. "C" gives no language,
// and LANGUAGE's colon list is used where set, with POSIX skipped. Each name turns into a BCP 47
// tag: "_" becomes "-", the codeset and the "@" modifier go, and "-u-nu-latn" asks for Latin
// digits.
TEST(Bridge, LanguagesFollowTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{{"LANG", "ar_EG.UTF-8"}}, {"ar-EG-u-nu-latn"}},
      {{{"LANG", "C"}}, {}},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "ja_JP:POSIX:ko"}}, {"ja-JP-u-nu-latn", "ko-u-nu-latn"}},
      {{{"LC_ALL", "hi_IN@devanagari"}, {"LANG", "en_US.UTF-8"}}, {"hi-IN-u-nu-latn"}},
      {{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US"}, {"LANGUAGE", "zh_CN"}},
       {"zh-CN-u-nu-latn"}},
      {{{"LC_ALL", ""}, {"LANG", "ko_KR.UTF-8"}}, {"ko-KR-u-nu-latn"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "no variables" : c.env.begin()->second);
    // Answers nullptr for a name not in the map, as getenv does for an unset variable.
    auto get = [&c](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(preferred_languages(get), c.expected);
  }
}

// A call must be a JSON object whose command is a string and whose token is a string equal to the
// expected one; a prefix or a number does not pass. A missing args becomes null.
TEST(Bridge, OnlyCallsWithTheTokenAreRead) {
  const std::string token = "4f1c";
  auto call = read_bridge_call(
      R"({"command":"run_scan","args":{"mode":"demo"},"options":null,"token":"4f1c"})", token);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "run_scan");
  EXPECT_EQ(call->arguments, json({{"mode", "demo"}}));

  for (const char* refused :
       {R"({"command":"run_scan","args":{}})", R"({"command":"run_scan","args":{},"token":"4f1"})",
        R"({"command":"run_scan","args":{},"token":4})", R"({"command":7,"token":"4f1c"})",
        R"(["run_scan",{},"4f1c"])", "not json"}) {
    EXPECT_EQ(read_bridge_call(refused, token), std::nullopt) << refused;
  }
  EXPECT_EQ(read_bridge_call(R"({"command":"usage_stats","token":"4f1c"})", token)->arguments,
            nullptr);
}

// The page's JSON writer escapes a lone surrogate, which the parser refuses:
// such a call is answered with the reason when it carries the token before
// the point of failure, and with nothing otherwise.
TEST(Bridge, ACallThatCannotBeReadIsRefusedWithTheReasonWhenItCarriesTheToken) {
  const std::string surrogate =
      "parse error at line 1, column 71: syntax error while parsing value - invalid string: "
      "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'";
  struct Case {
    const char* posted;
    std::optional<std::string> refusal;  // none: not read at all
  };
  // The token counts only as a top-level string and only where the parser met it before failing. A
  // later duplicate does not undo it, and a token after the failure, inside args, or as an array
  // leaves the call unread. Where the command was also read, the refusal names it; where the
  // command itself fails, the refusal says "the command call".
  const Case cases[] = {
      {R"({"token":"4f1c","command":"restore_recovery_item","args":{"id":"\ud800"}})",
       "the call of command `restore_recovery_item` cannot be read: " + surrogate},
      {R"({"token":"4f1c","command":"\udc00"})",
       "the command call cannot be read: parse error at line 1, column 33: syntax error while "
       "parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; "
       "last read: '\"\\udc00'"},
      {R"({"token":"4f1c","command":"usage_stats","args":{"a":[1,{"b":"\ud800"}]},"token":"x"})",
       "the call of command `usage_stats` cannot be read: parse error at line 1, column 68: "
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be "
       "followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
      {R"({"command":"restore_recovery_item","args":{"id":"\ud800"},"token":"4f1c"})",
       std::nullopt},
      {R"({"token":"4f1","command":"restore_recovery_item","args":{"id":"\ud800"}})", std::nullopt},
      {R"({"args":{"token":"4f1c","x":"\ud800"}})", std::nullopt},
      {R"({"token":["4f1c"],"command":"usage_stats","args":"\ud800"})", std::nullopt},
      {R"({"token":"4f1c","command":"usage_stats")",
       "the call of command `usage_stats` cannot be "
       "read: parse error at line 1, column 40: syntax error while parsing object - unexpected "
       "end of input; expected '}'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted);
    const auto call = read_bridge_call(c.posted, "4f1c");
    ASSERT_EQ(call.has_value(), c.refusal.has_value());
    if (call) {
      EXPECT_EQ(call->refusal, c.refusal);
    }
  }
  // The injected script puts the token first and forces the command to a string, so in what it
  // posts the token always comes before anything that can fail to parse.
  const auto readable = read_bridge_call(R"({"token":"4f1c","command":"usage_stats"})", "4f1c");
  ASSERT_TRUE(readable);
  EXPECT_EQ(readable->refusal, std::nullopt);
  EXPECT_NE(bridge_script("t").find("stringify({ token, command: String(command), args,"),
            std::string::npos);
}

// A text for the screen reader: only from the page that holds the token, only
// a text, and only as long as the limit; never taken for a command.
TEST(Bridge, AnnouncementsAreTextsOfLimitedLength) {
  const std::string at_limit(announcement_limit, 'a');
  // Characters, not bytes: each Arabic letter takes two.
  const std::string arabic_at_limit = [] {
    std::string text;
    for (std::size_t i = 0; i < announcement_limit; ++i) text += "\u0641";
    return text;
  }();
  struct Case {
    std::string posted;
    std::optional<std::string> announcement;
    std::optional<std::string> refusal;
    bool read = true;
  };
  // One character past the limit, whether ASCII or Arabic, draws this refusal.
  const std::string too_long = "an announcement holds at most 4000 characters";
  // An announcement gives an empty command and either its text or a refusal. Non-text values, null
  // included, are refused with a reason, while a wrong or missing token leaves the call unread.
  const Case cases[] = {
      {R"({"token":"4f1c","announce":"Restored old.zip."})", "Restored old.zip.", std::nullopt},
      {R"({"token":"4f1c","announce":""})", "", std::nullopt},
      {R"({"token":"4f1c","announce":")" + at_limit + R"("})", at_limit, std::nullopt},
      {R"({"token":"4f1c","announce":")" + arabic_at_limit + R"("})", arabic_at_limit,
       std::nullopt},
      {R"({"token":"4f1c","announce":")" + at_limit + R"(b"})", std::nullopt, too_long},
      {R"({"token":"4f1c","announce":")" + arabic_at_limit + R"(\u0641"})", std::nullopt, too_long},
      {R"({"token":"4f1c","announce":5})", std::nullopt, "an announcement must be a text"},
      {R"({"token":"4f1c","announce":["a"]})", std::nullopt, "an announcement must be a text"},
      {R"({"token":"4f1c","announce":null})", std::nullopt, "an announcement must be a text"},
      {R"({"announce":"Restored old.zip."})", std::nullopt, std::nullopt, false},
      {R"({"token":"4f1","announce":"Restored old.zip."})", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted.substr(0, 60));
    const auto call = read_bridge_call(c.posted, "4f1c");
    ASSERT_EQ(call.has_value(), c.read);
    if (!call) continue;
    EXPECT_EQ(call->command, "");
    EXPECT_EQ(call->announcement, c.announcement);
    EXPECT_EQ(call->refusal, c.refusal);
  }
  // A command call is a command call, whatever else it holds.
  const auto call =
      read_bridge_call(R"({"token":"4f1c","command":"usage_stats","announce":"x"})", "4f1c");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "usage_stats");
  EXPECT_EQ(call->announcement, std::nullopt);
  // The script posts an announcement as an object holding only the token and the words.
  EXPECT_NE(bridge_script("t").find("stringify({ token, announce: words })"), std::string::npos);
}

// Arguments nested far beyond any stack's recursion still arrive: they are
// parsed and moved, never copied recursively.
TEST(Bridge, DeeplyNestedArgumentsAreMovedThrough) {
  // The opening and closing brackets nest empty arrays 65,000 deep as the value of "mode"; only
  // the outermost level's type is checked.
  constexpr std::size_t depth = 65'000;
  const std::string posted = R"({"command":"run_scan","token":"t","args":{"mode":)"
                             + std::string(depth, '[') + std::string(depth, ']') + "}}";
  auto call = read_bridge_call(posted, "t");
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->arguments["mode"].is_array());

  // As deep, and unreadable at the bottom: followed as far as it goes, level
  // by level.
  const std::string unreadable = R"({"token":"t","command":"run_scan","args":{"mode":)"
                                 + std::string(depth, '[') + R"("\ud800")";
  auto refused = read_bridge_call(unreadable, "t");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->refusal->find("surrogate"), std::string::npos);
}

TEST(Bridge, RepliesAndAddresses) {
  // resolved_reply wraps JSON text that is already serialised. rejected_reply encodes its message
  // as a JSON string, escaping quotes and replacing invalid UTF-8 with U+FFFD.
  EXPECT_EQ(resolved_reply(R"({"a":1})"), R"([true,{"a":1}])");
  EXPECT_EQ(rejected_reply("Command x not found"), R"([false,"Command x not found"])");
  EXPECT_EQ(rejected_reply("bad \xFF \"q\""), "[false,\"bad \xEF\xBF\xBD \\\"q\\\"\"]");
  EXPECT_TRUE(is_app_address("vantrel://localhost/index.html"));
  for (const char* foreign : {"vantrel://localhost", "vantrel://localhost.evil/",
                              "data:text/html,<p>", "about:blank", "file:///index.html"}) {
    EXPECT_FALSE(is_app_address(foreign)) << foreign;
  }
  // The token goes into the script as a JSON string literal, with its quote escaped.
  const auto script = bridge_script("abc\"def");
  EXPECT_NE(script.find(R"(const token = "abc\"def";)"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.vantrel"), std::string::npos);
}

// One command at a time, in arrival order, on one thread that is not the
// caller's; stopping lets the running command finish and drops the rest.
TEST(CommandQueue, RunsInOrderOnOneThreadAndFinishesTheRunningCommand) {
  std::vector<std::string> ran;
  std::vector<std::string> delivered;
  std::set<std::thread::id> threads;
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  // Guards delivered, which the reply callback appends to. ran and threads are written only by the
  // handler and read after stop() returns.
  std::mutex mutex;
  command_queue queue(
      [&](std::string_view command, json&& arguments) -> std::optional<command_answer> {
        ++started;
        threads.insert(std::this_thread::get_id());
        if (command == "slow") {
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (command == "throws") throw std::runtime_error("it broke");
        if (command == "unknown") return std::nullopt;
        ran.push_back(std::string(command) + arguments.dump());
        return command_answer{.resolved = true, .text = "1"};
      },
      [&](void* reply, command_answer answer) {
        std::lock_guard guard(mutex);
        delivered.push_back(std::string(static_cast<const char*>(reply)) + ":" + answer.text);
      });
  // A handler that throws is answered with the exception's text, and one that returns nullopt is
  // answered "Command <name> not found"; the queue moves on after either.
  queue.post({.command = "a", .arguments = 1, .reply = const_cast<char*>("a")});
  queue.post({.command = "throws", .arguments = {}, .reply = const_cast<char*>("t")});
  queue.post({.command = "unknown", .arguments = {}, .reply = const_cast<char*>("u")});
  queue.post({.command = "slow", .arguments = 2, .reply = const_cast<char*>("s")});
  while (started < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Posted once all four earlier commands have started, so it waits behind the running "slow"
  // command, and stop() has to drop it rather than run it.
  queue.post({.command = "never", .arguments = {}, .reply = const_cast<char*>("n")});
  // Releases "slow" after a short delay, so that stop() is usually already waiting when the
  // running command ends.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  const auto dropped = queue.stop();
  releaser.join();
  // stop() hands back the reply pointers of commands it never ran, so that their caller can still
  // answer them.
  ASSERT_EQ(dropped.size(), 1U);
  EXPECT_STREQ(static_cast<const char*>(dropped[0]), "n");
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "slow2"}));
  EXPECT_EQ(delivered,
            (std::vector<std::string>{"a:1", "t:it broke", "u:Command unknown not found", "s:1"}));
  // All the commands ran on one thread, and it was not the test's own.
  EXPECT_EQ(threads.size(), 1U);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0U);
}

}  // namespace
}  // namespace vantrel::webview
