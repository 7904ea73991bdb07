#include "bridge.hpp"

#include <algorithm>

#include "vantrel/webview/assets.hpp"

namespace vantrel::webview {

std::string bridge_script(std::string_view token) {
  // Everything the function uses is captured before any page script runs,
  // so the page cannot swap the channel, JSON or Promise underneath it.
  std::string script = R"JS((() => {
  const channel = window.webkit.messageHandlers.HANDLER;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const PromiseCtor = Promise;
  const token = TOKEN;
  const text = (reason) =>
    reason !== null && typeof reason === "object" && "message" in reason
      ? String(reason.message)
      : String(reason);
  // Posts what `make` gives and resolves with what `answer` makes of the
  // window's reply, or rejects with the refusal's text.
  const call = (make, answer) =>
    new PromiseCtor((resolve, reject) => {
      let message;
      try {
        message = make();
      } catch (reason) {
        reject(text(reason));
        return;
      }
      post(message).then(
        (reply) => (Array.isArray(reply) && reply[0] === true ? resolve(answer(reply[1])) : reject(text(reply?.[1]))),
        (reason) => reject(text(reason)));
    });
  const invoke = (command, args = {}, options = undefined) =>
    call(() => stringify({ token, command: String(command), args, options: options ?? null }), (value) => value);
  const announce = (words) => call(() => stringify({ token, announce: words }), () => undefined);
  for (const [name, value] of [["__VANTREL_INVOKE__", invoke], ["__VANTREL_ANNOUNCE__", announce]]) {
    Object.defineProperty(window, name, {
      value,
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }
})();
)JS";
  auto replace = [&script](std::string_view what, const std::string& with) {
    script.replace(script.find(what), what.size(), with);
  };
  replace("HANDLER", std::string(message_handler_name));
  replace("TOKEN", nlohmann::json(std::string(token)).dump());
  return script;
}

namespace {

// Follows a text that is not JSON up to where it stops being JSON, keeping
// the top-level token and command seen so far and the parser's reason.
class call_head final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> token;
  std::optional<std::string> command;
  std::string reason;

  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr); }
  bool number_integer(number_integer_t) override { return value(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool string(string_t& text) override { return value(&text); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (m_depth == 1) m_key = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    // Without the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = failure.what();
    if (const auto tag_end = what.find("] "); what.starts_with("[") && tag_end != what.npos) {
      what.remove_prefix(tag_end + 2);
    }
    reason = what;
    return false;
  }

 private:
  // A value at the top level replaces what its key held; only a text counts.
  bool value(const std::string* text) {
    if (m_depth != 1) return true;
    auto held = text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
    if (m_key == "token") token = std::move(held);
    if (m_key == "command") command = std::move(held);
    return true;
  }
  bool open() {
    (void)value(nullptr);
    ++m_depth;
    return true;
  }
  bool close() {
    --m_depth;
    return true;
  }

  std::size_t m_depth = 0;
  std::string m_key;
};

// A text that is not JSON is answered only when it carries the token before
// the point where it fails: the app's own call, whose arguments hold what the
// parser refuses (a lone surrogate, which the page's JSON writer escapes).
std::optional<bridge_call> unreadable_call(std::string_view posted, std::string_view token) {
  call_head head;
  (void)nlohmann::json::sax_parse(posted, &head);
  if (head.reason.empty() || head.token != token) return std::nullopt;
  bridge_call call{.command = head.command.value_or(""), .arguments = nullptr};
  call.refusal = (head.command ? "the call of command `" + *head.command + "`"
                               : std::string("the command call"))
                 + " cannot be read: " + head.reason;
  return call;
}

std::size_t characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
  }));
}

bridge_call read_announcement(const nlohmann::json& text) {
  bridge_call call{.command = "", .arguments = nullptr};
  if (!text.is_string()) {
    call.refusal = "an announcement must be a text";
  } else if (characters(text.get_ref<const std::string&>()) > announcement_limit) {
    call.refusal =
        "an announcement holds at most " + std::to_string(announcement_limit) + " characters";
  } else {
    call.announcement = text.get<std::string>();
  }
  return call;
}

}  // namespace

std::optional<bridge_call> read_bridge_call(std::string_view posted, std::string_view token) {
  auto message = nlohmann::json::parse(posted, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return unreadable_call(posted, token);
  if (!message.is_object()) return std::nullopt;
  const auto sent_token = message.find("token");
  if (sent_token == message.end() || !sent_token->is_string() || *sent_token != token) {
    return std::nullopt;
  }
  const auto command = message.find("command");
  if (const auto text = message.find("announce");
      text != message.end() && command == message.end()) {
    return read_announcement(*text);
  }
  if (command == message.end() || !command->is_string()) return std::nullopt;
  bridge_call call{.command = command->get<std::string>(), .arguments = nullptr};
  if (auto args = message.find("args"); args != message.end()) {
    // Moved out of the message: a copy of a deeply nested value would recurse.
    call.arguments = std::move(*args);
  }
  return call;
}

std::string resolved_reply(std::string_view result_json) {
  std::string reply = "[true,";
  reply += result_json;
  reply += ']';
  return reply;
}

std::string rejected_reply(std::string_view message) {
  return "[false,"
         + nlohmann::json(std::string(message))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
         + "]";
}

bool is_app_address(std::string_view uri) {
  const std::string prefix = std::string(app_origin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

std::vector<std::string> preferred_languages(
    const std::function<const char*(const char*)>& getenv) {
  std::vector<std::string> names;
  auto split = [&names](std::string_view list) {
    while (!list.empty()) {
      const auto colon = list.find(':');
      names.emplace_back(list.substr(0, colon));
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  };
  if (const char* language = getenv("LANGUAGE")) split(language);
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') {
      names.emplace_back(value);
      break;
    }
  }
  std::vector<std::string> languages;
  for (auto name : names) {
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    std::replace(name.begin(), name.end(), '_', '-');
    // WebKit writes a number field's digits in the web view's language,
    // whatever language the page names; the page shows every figure in Latin
    // digits, so each language asks for them.
    name += "-u-nu-latn";
    if (std::find(languages.begin(), languages.end(), name) == languages.end())
      languages.push_back(std::move(name));
  }
  return languages;
}

}  // namespace vantrel::webview
