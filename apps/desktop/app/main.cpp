// vantrel: the program. Wires the command host to the webview layer, in the
// start-up order: store, settings, "app_open", state and dispatcher, the
// application context on its own thread, then the window. Every stop writes
// one line to the standard error stream and exits with code 101.

#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>

#include "vantrel/core/result.hpp"
#include "vantrel/host/app_state.hpp"
#include "vantrel/host/dispatch.hpp"
#include "vantrel/webview/app_context.hpp"
#include "vantrel/webview/assets.hpp"
#include "vantrel/webview/run.hpp"

namespace {

constexpr int stop_code = 101;

}  // namespace

int main(int argc, char** argv) {
  namespace webview = vantrel::webview;
  // The command line is ignored, except that an automation build lets the
  // test driver ask for automation.
  const webview::launch_options options{.automation = webview::automation_requested(argc, argv)};

  auto state = vantrel::start_up_or_exit();  // steps 1 to 3

  const vantrel::host_services services{.llm = vantrel::llm_endpoint_from_environment(),
                                        .releases = {}};
  std::function<std::optional<webview::command_answer>(vantrel::AppState&, std::string_view,
                                                       nlohmann::json &&)>
      handler = [services](vantrel::AppState& app, std::string_view command,
                           nlohmann::json&& arguments) -> std::optional<webview::command_answer> {
    const vantrel::invoke_arguments call(std::move(arguments));
    auto answer = vantrel::invoke_handler(app, services, command, call);
    if (!answer) return std::nullopt;
    return webview::command_answer{.resolved = answer->resolved, .text = std::move(answer->text)};
  };

  auto context = webview::build_app_context_on_thread(webview::embedded_asset_table());
  if (!context) {
    std::cerr << context.error().message << '\n';
    return stop_code;
  }

  // Building the application may throw (a thread that cannot start, memory):
  // that is a failure to run like any other, never an abort.
  vantrel::result<void> ran;
  try {
    ran = webview::run(std::move(state), std::move(handler), std::move(*context), options);
  } catch (const std::exception& e) {
    ran = vantrel::fail(e.what());
  }
  if (!ran) {
    std::cerr << "failed to run Vantrel: " << ran.error().message << '\n';
    return stop_code;
  }
  return 0;
}
