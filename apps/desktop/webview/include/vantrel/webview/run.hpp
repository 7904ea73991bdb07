#pragma once

// Runs the program's one window: the layer's own window, asset scheme,
// message channel and grant, given the three things the program hands over:
// its state, its command handler and the application context.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantrel/core/result.hpp"
#include "vantrel/webview/app_context.hpp"

namespace vantrel::webview {

struct command_answer {
  bool resolved = false;  // true: `text` is the result's JSON; false: the rejection message
  std::string text;
};

// The program's commands. Gets the parsed arguments by value, moved, never
// copied; answers none for a name it does not know. Called on the command
// thread only, one call at a time, in the order the calls arrive.
using command_handler =
    std::function<std::optional<command_answer>(std::string_view command, nlohmann::json&&)>;

struct launch_options {
  bool automation = false;  // see automation_requested
};

// True only in a build with automation (VANTREL_AUTOMATION) started with the
// argument "--automation"; every other argument is ignored.
bool automation_requested(int argc, const char* const* argv);

// Starts GTK, opens the window and runs its event loop until the window
// closes. The error is the failure's message with its causes, for the caller
// to prefix with "failed to run Vantrel".
result<void> run_erased(std::shared_ptr<void> state, command_handler handler, AppContext context,
                        launch_options options);

// The same with a typed state: `handler` receives the state on the command
// thread, the only thread that touches it.
template <typename State>
result<void> run(
    std::unique_ptr<State> state,
    std::function<std::optional<command_answer>(State&, std::string_view, nlohmann::json&&)>
        handler,
    AppContext context, launch_options options = {}) {
  State& held = *state;
  return run_erased(
      std::shared_ptr<void>(std::move(state)),
      [&held, handler = std::move(handler)](std::string_view command, nlohmann::json&& arguments) {
        return handler(held, command, std::move(arguments));
      },
      std::move(context), options);
}

}  // namespace vantrel::webview
