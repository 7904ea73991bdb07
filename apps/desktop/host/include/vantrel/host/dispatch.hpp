#pragma once

// The command dispatcher: matches one of the seven command names, reads the
// call's arguments, runs the command and writes its answer.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantrel/host/app_state.hpp"

namespace vantrel {

// A call's arguments: JSON, or a raw byte payload.
using raw_payload = std::vector<std::uint8_t>;
using invoke_arguments = std::variant<nlohmann::json, raw_payload>;

struct invoke_answer {
  bool resolved = false;  // true: `text` is the result's JSON; false: the rejection message
  std::string text;
};

// The answer for one of the seven names; none for any other name, which the
// caller rejects with command_not_found. Callers hand their parsed value over
// with std::move: copying one copies every level of its nesting recursively.
// An argument nested deeper than json::max_nesting is refused.
std::optional<invoke_answer> invoke_handler(AppState& state, const host_services& services,
                                            std::string_view command,
                                            const invoke_arguments& arguments);

// "Command NAME not found".
std::string command_not_found(std::string_view command);

}  // namespace vantrel
