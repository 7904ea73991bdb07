#pragma once

// The page's side of the message channel and what travels on it. Pure code.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::webview {

inline constexpr std::string_view message_handler_name = "vantrel";

// The script injected at document start into the top frame of the app
// origin: defines window.__VANTREL_INVOKE__(command, args = {}, options),
// non-writable, non-enumerable and non-configurable. It posts one JSON text
// {token, command, args, options} and settles with the parsed result, or
// rejects with the message as a plain string, never an Error object, since
// the page shows and translates that text. The token leads, so that a call
// whose arguments cannot be read is still known as the page's own.
//
// Beside it, defined alike, window.__VANTREL_ANNOUNCE__(text): posts
// {token, announce: text}, a text for the screen reader to say, which the
// window says whatever the focus; it settles with undefined, or rejects with
// the reason why the window refused the text.
std::string bridge_script(std::string_view token);

// The most characters (code points) that one announcement may hold.
inline constexpr std::size_t announcement_limit = 4000;

struct bridge_call {
  std::string command;
  nlohmann::json arguments;
  // Set when the text carries the token but cannot be read as JSON, or is an
  // announcement that is not a text of at most announcement_limit
  // characters: the message to reject it with, at once.
  std::optional<std::string> refusal;
  // Set for an announcement, which names no command: the text to say.
  std::optional<std::string> announcement;
};

// The call or announcement in a posted text, when it carries the token: well
// formed, or with the reason why it cannot be taken.
std::optional<bridge_call> read_bridge_call(std::string_view posted, std::string_view token);

// The JSON the bridge script settles with: [true, result] or [false, message].
std::string resolved_reply(std::string_view result_json);
std::string rejected_reply(std::string_view message);

// Whether an address belongs to the app's own page ("vantrel://localhost/...").
bool is_app_address(std::string_view uri);

// The web view's languages from the environment's language list (LANGUAGE,
// then LC_ALL, LC_MESSAGES, LANG), each with Latin digits: "ar_EG.UTF-8" gives
// "ar-EG-u-nu-latn"; C and POSIX are skipped, and a repeat is kept once.
std::vector<std::string> preferred_languages(const std::function<const char*(const char*)>& getenv);

}  // namespace vantrel::webview
