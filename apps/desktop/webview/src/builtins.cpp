/*
 * Answers the built-in "core.<plugin>.<command>" calls on the spot. Each call first passes the
 * grant: a name that has no manifest entry, or no dot after the prefix, is rejected with the same
 * "not found" text as an unknown program command. A name the grant refuses for the window is
 * rejected with the reason. A granted name is then looked up in a fixed table of handlers that
 * read only the app context and the window facts gathered beforehand, and change nothing. A
 * granted name that has no handler, such as any command that changes the window, is refused as
 * unsupported.
 */
#include "builtins.hpp"

#include <filesystem>
#include <functional>
#include <utility>

namespace vantrel::webview {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Dumps compactly and replaces invalid UTF-8 instead of throwing, so a name or title with stray
// bytes still resolves.
command_answer resolved(const json& value) {
  return {.resolved = true, .text = value.dump(-1, ' ', false, json::error_handler_t::replace)};
}

command_answer rejected(std::string message) {
  return {.resolved = false, .text = std::move(message)};
}

json size(int width, int height) {
  return {{"width", width}, {"height", height}};
}
json position(int x, int y) {
  return {{"x", x}, {"y", y}};
}

// An absent monitor becomes JSON null, so the page sees null rather than a monitor of zeros.
json monitor(const std::optional<monitor_facts>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position(m->x, m->y)},
          {"size", size(m->width, m->height)},
          {"scaleFactor", m->scale_factor}};
}

// Holds references to answer_builtin's parameters, so a call is only valid while that function
// runs.
struct call {
  const AppContext& context;
  const window_facts& facts;
  const json& arguments;
  std::string_view name;  // the full name, for messages
};

// A string argument; the error names the key and the command, as the
// program's own commands do.
std::optional<std::string> string_argument(const call& c, const char* key, std::string& error) {
  // Succeeds only when the arguments are an object and the key holds a string; a missing key, a
  // non-string value or non-object arguments all give the same message, e.g. "invalid args `path`
  // for command `core.path.dirname`: expected a string".
  if (c.arguments.is_object()) {
    if (auto found = c.arguments.find(key); found != c.arguments.end() && found->is_string())
      return found->get<std::string>();
  }
  error = "invalid args `" + std::string(key) + "` for command `" + std::string(c.name)
          + "`: expected a string";
  return std::nullopt;
}

// Shared by the path commands that take one "path": a bad argument rejects before `work` runs, and
// whatever `work` returns is resolved.
command_answer with_path(const call& c, const std::function<json(const fs::path&)>& work) {
  std::string error;
  auto path = string_argument(c, "path", error);
  if (!path) return rejected(error);
  return resolved(work(fs::path(*path)));
}

using handler = std::function<command_answer(const call&)>;

// Built once, on the first call, and read-only afterwards; std::less<> lets answer_builtin look it
// up with a string_view without making a std::string.
const std::map<std::string, handler, std::less<>>& served() {
  static const std::map<std::string, handler, std::less<>> table = {
      {"app.name", [](const call& c) { return resolved(c.context.package.name); }},
      {"app.version", [](const call& c) { return resolved(c.context.config.version); }},
      {"app.identifier", [](const call& c) { return resolved(c.context.config.identifier); }},
      {"app.package_name", [](const call& c) { return resolved(c.context.package.package_name); }},
      {"app.webview_version", [](const call& c) { return resolved(c.facts.webview_version); }},
      {"app.default_window_icon",
       [](const call& c) {
         const auto& icon = c.context.default_window_icon;
         return resolved(size(icon.width, icon.height));
       }},
      {"app.bundle_icons", [](const call& c) { return resolved(c.context.config.bundle.icons); }},
      {"path.resolve_directory",
       [](const call& c) {
         std::string error;
         auto directory = string_argument(c, "directory", error);
         if (!directory) return rejected(error);
         auto found = c.facts.directories.find(*directory);
         if (found == c.facts.directories.end()) return rejected("unknown directory " + *directory);
         return resolved(found->second);
       }},
      {"path.join",
       [](const call& c) {
         // "paths" must be an array whose every element is a string; a missing key, a non-array or
         // any non-string element rejects the whole call, and an empty array resolves to "".
         const json* paths = nullptr;
         if (c.arguments.is_object() && c.arguments.contains("paths"))
           paths = &c.arguments["paths"];
         fs::path joined;
         bool strings = paths != nullptr && paths->is_array();
         for (std::size_t i = 0; strings && i < paths->size(); ++i) {
           strings = (*paths)[i].is_string();
           // std::filesystem's /= replaces the path when the component is absolute, so ["a", "/b",
           // "c"] gives "/b/c".
           if (strings) joined /= (*paths)[i].get<std::string>();
         }
         if (!strings)
           return rejected("invalid args `paths` for command `" + std::string(c.name)
                           + "`: expected a sequence of strings");
         return resolved(joined.string());
       }},
      {"path.normalize",
       [](const call& c) {
         // Purely lexical, with no file-system access: "a/./b/../c" gives "a/c".
         return with_path(c, [](const fs::path& p) { return p.lexically_normal().string(); });
       }},
      {"path.dirname",
       [](const call& c) {
         // "/a/b.txt" gives "/a"; a bare "b.txt" gives "".
         return with_path(c, [](const fs::path& p) { return p.parent_path().string(); });
       }},
      {"path.basename",
       [](const call& c) {
         return with_path(c, [](const fs::path& p) { return p.filename().string(); });
       }},
      {"path.extname",
       [](const call& c) {
         // std::filesystem gives the extension with its dot, which is dropped here: "x.tar.gz"
         // gives "gz", and "x" gives "".
         return with_path(c, [](const fs::path& p) {
           const auto extension = p.extension().string();
           return extension.empty() ? extension : extension.substr(1);
         });
       }},
      {"path.is_absolute",
       [](const call& c) {
         return with_path(c, [](const fs::path& p) { return json(p.is_absolute()); });
       }},
      {"path.separator", [](const call&) { return resolved("/"); }},
      {"webview.labels", [](const call& c) { return resolved({c.context.main_window().label}); }},
      {"webview.size", [](const call& c) { return resolved(size(c.facts.width, c.facts.height)); }},
      {"webview.position", [](const call&) { return resolved(position(0, 0)); }},
      {"webview.zoom", [](const call& c) { return resolved(c.facts.zoom); }},
      {"window.labels", [](const call& c) { return resolved({c.context.main_window().label}); }},
      {"window.title", [](const call& c) { return resolved(c.facts.title); }},
      {"window.scale_factor", [](const call& c) { return resolved(c.facts.scale_factor); }},
      {"window.inner_position",
       [](const call& c) { return resolved(position(c.facts.inner_x, c.facts.inner_y)); }},
      {"window.outer_position",
       [](const call& c) { return resolved(position(c.facts.x, c.facts.y)); }},
      {"window.inner_size",
       [](const call& c) { return resolved(size(c.facts.width, c.facts.height)); }},
      {"window.outer_size",
       [](const call& c) { return resolved(size(c.facts.outer_width, c.facts.outer_height)); }},
      {"window.min_size",
       [](const call& c) {
         const auto& w = c.context.main_window();
         // A window with no minimum set reports 0 by 0.
         return resolved(size(w.min_width.value_or(0), w.min_height.value_or(0)));
       }},
      {"window.max_size",
       [](const call& c) {
         const auto& w = c.context.main_window();
         // Only when both maxima are set is there a size; if either is unset, the answer is null.
         if (!w.max_width || !w.max_height) return resolved(nullptr);
         return resolved(size(*w.max_width, *w.max_height));
       }},
      {"window.is_fullscreen", [](const call& c) { return resolved(c.facts.fullscreen); }},
      {"window.is_minimized", [](const call& c) { return resolved(c.facts.minimized); }},
      {"window.is_maximized", [](const call& c) { return resolved(c.facts.maximized); }},
      {"window.is_focused", [](const call& c) { return resolved(c.facts.focused); }},
      {"window.is_decorated", [](const call& c) { return resolved(c.facts.decorated); }},
      {"window.is_resizable", [](const call& c) { return resolved(c.facts.resizable); }},
      {"window.is_maximizable",
       [](const call& c) { return resolved(c.context.main_window().maximizable); }},
      {"window.is_minimizable",
       [](const call& c) { return resolved(c.context.main_window().minimizable); }},
      {"window.is_closable",
       [](const call& c) { return resolved(c.context.main_window().closable); }},
      {"window.is_visible", [](const call& c) { return resolved(c.facts.visible); }},
      {"window.is_enabled", [](const call& c) { return resolved(c.facts.enabled); }},
      {"window.is_always_on_top", [](const call& c) { return resolved(c.facts.always_on_top); }},
      {"window.is_skip_taskbar", [](const call& c) { return resolved(c.facts.skip_taskbar); }},
      {"window.theme",
       [](const call& c) { return resolved(c.facts.dark_theme ? "dark" : "light"); }},
      {"window.current_monitor",
       [](const call& c) { return resolved(monitor(c.facts.current_monitor)); }},
      {"window.primary_monitor",
       [](const call& c) { return resolved(monitor(c.facts.primary_monitor)); }},
      {"window.available_monitors",
       [](const call& c) {
         // Starts as an array, so a machine with no listed monitors gives [] rather than null.
         json list = json::array();
         for (const auto& m : c.facts.monitors) list.push_back(monitor(m));
         return resolved(list);
       }},
  };
  return table;
}

}  // namespace

std::optional<command_answer> answer_builtin(const AppContext& context,
                                             std::string_view window_label,
                                             std::string_view command,
                                             const nlohmann::json& arguments,
                                             const window_facts& facts) {
  // Non-built-in names return none here and go to the program's handler without ever meeting the
  // grant.
  if (!command.starts_with(builtin_prefix)) return std::nullopt;
  const std::string not_found = "Command " + std::string(command) + " not found";
  // E.g. "core.window.title" gives qualified "window.title", plugin "window" and name "title";
  // "core.window" has no dot after the prefix and is not found.
  const auto qualified = command.substr(builtin_prefix.size());  // "<plugin>.<command>"
  const auto dot = qualified.find('.');
  if (dot == std::string_view::npos) return rejected(not_found);
  const auto plugin = qualified.substr(0, dot);
  const auto name = qualified.substr(dot + 1);
  // A name the manifests do not list gets the same text as an unknown program command, so the page
  // cannot tell the two apart.
  if (context.grant.find(plugin, name) == nullptr) return rejected(not_found);
  // Listed but not granted for this window label, e.g. any "changes" command under the default
  // sets.
  if (!context.grant.allows(plugin, name, window_label)) {
    return rejected("command " + std::string(command) + " is not allowed on window "
                    + std::string(window_label) + " by the grant");
  }
  const auto& table = served();
  // The table is keyed by the plugin-qualified name, while `name` in the call keeps the full
  // "core." name for messages.
  if (auto found = table.find(qualified); found != table.end()) {
    return found->second(
        call{.context = context, .facts = facts, .arguments = arguments, .name = command});
  }
  // Reached by granted commands the table has no handler for.
  return rejected("command " + std::string(command) + " is not supported on this platform");
}

}  // namespace vantrel::webview
