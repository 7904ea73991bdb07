/*
 * Turns a command name and its arguments into an invoke_answer. invoke_handler runs dispatch
 * inside a try block, so a thrown std::exception becomes a rejected answer. dispatch compares the
 * name against the seven commands in turn and reads each argument through argument_reader. The
 * reader refuses a bytes payload, a missing key or a value nested too deep before json::from_value
 * converts it. answer() then writes the result as JSON, using the type's to_json member when it
 * has one and write_json otherwise. An unknown name yields no answer, and the caller turns that
 * into command_not_found.
 */
#include "vantrel/host/dispatch.hpp"

#include <exception>
#include <vector>

#include "vantrel/core/json_read.hpp"
#include "vantrel/host/commands.hpp"

namespace vantrel {

namespace {

// Looked at level by level with a stack of its own, so that no depth of
// nesting can exhaust the program's stack before it is refused.
bool nested_deeper_than(const nlohmann::json& value, std::size_t levels) {
  // One open array or object, with the next element still to visit; the vector's size is the
  // current depth.
  struct level {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  // A scalar has no nesting, so it is never refused, whatever `levels` is.
  if (!value.is_structured()) return false;
  std::vector<level> open{{&value, value.cbegin()}};
  while (!open.empty()) {
    // For example, with levels 1: [1] opens one level, its scalar is skipped, and the result is
    // false. [[1]] pushes a second level, the size becomes 2 > 1, and the result is true.
    if (open.size() > levels) return true;
    level& top = open.back();
    if (top.next == top.container->cend()) {
      open.pop_back();
      continue;
    }
    // `top` is advanced before push_back, because push_back may reallocate the vector and leave
    // `top` dangling.
    const nlohmann::json& element = *top.next++;
    if (element.is_structured()) open.push_back({&element, element.cbegin()});
  }
  return false;
}

// Reads the arguments of one call; every failure carries the argument error
// text that names the key and the command.
class argument_reader {
 public:
  // Holds a view and a reference, so a reader must not outlive the call's arguments; dispatch
  // keeps it local.
  argument_reader(std::string_view command, const invoke_arguments& arguments)
      : m_command(command), m_arguments(arguments) {}

  template <typename T>
  result<T> required(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return tl::make_unexpected(std::move(value).error());
    // This checks the pointer for an absent key. A JSON null is present, so it goes on to read<T>,
    // where from_value decides whether null is acceptable.
    if (*value == nullptr)
      return fail(argument_error(
          key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
    return read<T>(key, **value);
  }

  // Absent or null: no value.
  template <typename T>
  result<std::optional<T>> optional(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return tl::make_unexpected(std::move(value).error());
    // Unlike required, a JSON null here reads as no value.
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>{};
    auto read_value = read<T>(key, **value);
    if (!read_value) return tl::make_unexpected(std::move(read_value).error());
    return std::optional<T>(std::move(*read_value));
  }

 private:
  // The value of `key`, or null when the arguments hold none.
  result<const nlohmann::json*> lookup(std::string_view key) const {
    // Every lookup fails on a bytes payload, optional keys included, so such a payload can only
    // serve commands that read no arguments: usage_stats, bootstrap_payload and check_for_updates.
    if (std::holds_alternative<raw_payload>(m_arguments)) {
      return fail(argument_error(key, "command " + std::string(m_command)
                                          + " expected a value for key " + std::string(key)
                                          + " but the IPC call used a bytes payload"));
    }
    const auto& object = std::get<nlohmann::json>(m_arguments);
    // A non-object value, such as an array or a number, has no keys: required keys fail as
    // missing, and optional ones read as absent.
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }

  template <typename T>
  result<T> read(std::string_view key, const nlohmann::json& value) const {
    // Checked before from_value, so a value that is too deep is refused without any recursive
    // conversion.
    if (nested_deeper_than(value, json::max_nesting)) {
      return fail(argument_error(
          key, "the value is nested deeper than " + std::to_string(json::max_nesting) + " levels"));
    }
    auto read_value = json::from_value<T>(value);
    if (!read_value) return fail(argument_error(key, read_value.error().message));
    return read_value;
  }

  // For example, key "mode" and command run_scan give "invalid args `mode` for command `run_scan`:
  // " followed by the detail.
  std::string argument_error(std::string_view key, const std::string& detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command)
           + "`: " + detail;
  }

  std::string_view m_command;
  const invoke_arguments& m_arguments;
};

template <typename T>
invoke_answer answer(const result<T>& outcome) {
  if (!outcome) return {.resolved = false, .text = outcome.error().message};
  // The choice is made at compile time: types with a to_json member use it, and all others need a
  // write_json overload.
  if constexpr (requires { outcome->to_json(); }) {
    return {.resolved = true, .text = outcome->to_json()};
  } else {
    std::string out;
    out.reserve(128);
    write_json(out, *outcome);
    return {.resolved = true, .text = std::move(out)};
  }
}

invoke_answer rejected(const error& e) {
  return {.resolved = false, .text = e.message};
}

// Names are compared one by one in order; a name that matches none returns nullopt, not a
// rejection.
std::optional<invoke_answer> dispatch(AppState& state, const host_services& services,
                                      std::string_view command, const invoke_arguments& arguments) {
  const argument_reader args(command, arguments);
  if (command == "run_scan") {
    auto mode = args.required<ScanMode>("mode");
    if (!mode) return rejected(mode.error());
    return answer(run_scan(state, services, *mode));
  }
  if (command == "execute_plan") {
    auto plan = args.required<Plan>("plan");
    if (!plan) return rejected(plan.error());
    // An absent selectedItemIds reaches execute_plan as nullopt.
    auto selected = args.optional<std::vector<std::string>>("selectedItemIds");
    if (!selected) return rejected(selected.error());
    return answer(execute_plan(state, *plan, std::move(*selected)));
  }
  if (command == "restore_recovery_item") {
    auto id = args.required<std::string>("id");
    if (!id) return rejected(id.error());
    return answer(restore_recovery_item(state, *id));
  }
  if (command == "usage_stats") return answer(usage_stats(state));
  if (command == "update_settings") {
    auto settings = args.required<AppSettings>("settings");
    if (!settings) return rejected(settings.error());
    return answer(update_settings(state, *settings));
  }
  if (command == "bootstrap_payload") return answer(bootstrap_payload(state, services));
  if (command == "check_for_updates") return answer(check_for_updates(state, services));
  return std::nullopt;
}

}  // namespace

// For example, "scan" gives "Command scan not found".
std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::optional<invoke_answer> invoke_handler(AppState& state, const host_services& services,
                                            std::string_view command,
                                            const invoke_arguments& arguments) {
  // The one place where exceptions stop: a command that throws is answered
  // with its message, and a settings lock it held stays poisoned.
  try {
    // Only exceptions derived from std::exception are caught; their what() text becomes the
    // rejection message.
    return dispatch(state, services, command, arguments);
  } catch (const std::exception& e) {
    return invoke_answer{.resolved = false, .text = e.what()};
  }
}

}  // namespace vantrel
