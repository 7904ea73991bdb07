#pragma once

// The layer's built-in commands ("core.<plugin>.<command>"): the grant is
// checked here, and what the layer can answer is answered from the context
// and from facts about the window that the GTK side gathers. Pure code.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/webview/app_context.hpp"
#include "vantrel/webview/run.hpp"

namespace vantrel::webview {

struct monitor_facts {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  int scale_factor = 1;
};

struct window_facts {
  std::string title;
  int x = 0, y = 0;              // outer position
  int inner_x = 0, inner_y = 0;  // the view's position on the screen
  int width = 0, height = 0;     // inner size
  int outer_width = 0, outer_height = 0;
  int scale_factor = 1;
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = false, visible = false, enabled = true;
  bool always_on_top = false, skip_taskbar = false, dark_theme = false;
  std::optional<monitor_facts> current_monitor, primary_monitor;
  std::vector<monitor_facts> monitors;
  double zoom = 1.0;
  std::string webview_version;
  std::map<std::string, std::string> directories;  // for core.path.resolve_directory
};

inline constexpr std::string_view builtin_prefix = "core.";

// The answer to a built-in name; none for any other name, which goes to the
// program's handler and never meets the grant.
std::optional<command_answer> answer_builtin(const AppContext& context,
                                             std::string_view window_label,
                                             std::string_view command,
                                             const nlohmann::json& arguments,
                                             const window_facts& facts);

}  // namespace vantrel::webview
