// vantrel-invoke COMMAND [ARGS_JSON]
//
// Runs the program's start-up (store, settings, "app_open") and hands one
// command to the dispatcher, as the window would. Prints the resolved JSON
// and exits 0, or prints the rejection message and exits 1. For tests,
// benchmarks and scripting without a window.

#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "vantrel/host/app_state.hpp"
#include "vantrel/host/dispatch.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: vantrel-invoke COMMAND [ARGS_JSON]\n";
    return 2;
  }
  nlohmann::json arguments = nlohmann::json::object();
  if (argc == 3) {
    arguments = nlohmann::json::parse(argv[2], nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) {
      std::cerr << "vantrel-invoke: ARGS_JSON is not valid JSON\n";
      return 2;
    }
  }

  auto state = vantrel::start_up_or_exit();
  const vantrel::host_services services{.llm = vantrel::llm_endpoint_from_environment(),
                                        .releases = {}};

  const std::string_view command = argv[1];
  // Moved, not copied: a copy of the parsed value would descend as deep as its
  // nesting, on the program's stack.
  auto answer = vantrel::invoke_handler(*state, services, command, std::move(arguments));
  if (!answer) {
    std::cerr << vantrel::command_not_found(command) << '\n';
    return 1;
  }
  if (!answer->resolved) {
    std::cerr << answer->text << '\n';
    return 1;
  }
  std::cout << answer->text << '\n';
  return 0;
}
