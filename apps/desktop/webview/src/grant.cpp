/*
 * Describes every built-in command per plugin and turns a capability into a flat list of allowed
 * plugin, command and window-pattern entries. core_manifests marks each command as a query or a
 * change and fills each plugin's default set with its queries only. The core manifest's set names
 * the plugin sets. resolve_grant expands the capability's permission sets through those default
 * sets into deduplicated pairs, then pairs each with every window pattern. find and allows are
 * then checked for each built-in call.
 */
#include "vantrel/webview/grant.hpp"

#include <algorithm>
#include <stdexcept>

namespace vantrel::webview {

namespace {

// Read as `in_default_set` by the loop at the end of core_manifests.
constexpr bool query = true;     // in the plugin's default set
constexpr bool changes = false;  // outside it: changes the window or the app

// The default set starts empty and is filled from the commands' flags once all manifests exist.
permission_manifest plugin(std::string name, std::vector<builtin_command> commands) {
  return {.plugin = std::move(name), .commands = std::move(commands), .default_set = {}};
}

}  // namespace

// '?' matches any one character and '*' any run, including none; on a mismatch the last '*'
// swallows one more character and matching resumes after it. Earlier stars are never retried,
// because the last star can always absorb their span.
bool glob_pattern::matches(std::string_view text) const {
  // Iterative matching with one back-tracking point for the last "*".
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string::npos;
  std::size_t star_text = 0;
  // E.g. "a*b" against "axb": 'a' matches, '*' is noted at text 1, 'b' fails on 'x', the star
  // takes 'x', and 'b' then matches at text 2.
  while (t < text.size()) {
    if (p < m_pattern.size() && (m_pattern[p] == '?' || m_pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < m_pattern.size() && m_pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < m_pattern.size() && m_pattern[p] == '*') ++p;
  return p == m_pattern.size();
}

// The core manifest has no commands and names the sets "core:default" expands to; each other
// manifest lists its commands, with queries in the default set and changes outside it.
std::vector<permission_manifest> core_manifests() {
  std::vector<permission_manifest> manifests;
  manifests.push_back(
      {.plugin = "core",
       .commands = {},
       .default_set = {"core:app:default", "core:event:default", "core:image:default",
                       "core:menu:default", "core:path:default", "core:resources:default",
                       "core:tray:default", "core:webview:default", "core:window:default"}});
  manifests.push_back(plugin("app", {{"name", query},
                                     {"version", query},
                                     {"identifier", query},
                                     {"package_name", query},
                                     {"webview_version", query},
                                     {"default_window_icon", query},
                                     {"bundle_icons", query},
                                     {"set_theme", changes},
                                     {"hide", changes}}));
  manifests.push_back(plugin("event", {{"listen", query},
                                       {"unlisten", query},
                                       {"listeners", query},
                                       {"event_names", query},
                                       {"emit", changes},
                                       {"emit_to", changes}}));
  manifests.push_back(plugin("image", {{"size", query},
                                       {"width", query},
                                       {"height", query},
                                       {"rgba", query},
                                       {"from_bytes", query},
                                       {"set_rgba", changes}}));
  manifests.push_back(plugin("menu", {{"items", query},
                                      {"item", query},
                                      {"item_count", query},
                                      {"text", query},
                                      {"id", query},
                                      {"kind", query},
                                      {"is_enabled", query},
                                      {"is_checked", query},
                                      {"accelerator", query},
                                      {"icon", query},
                                      {"submenu", query},
                                      {"parent", query},
                                      {"position", query},
                                      {"window_menu", query},
                                      {"app_menu", query},
                                      {"help_menu", query},
                                      {"context_menu", query},
                                      {"default_menu", query},
                                      {"has_item", query},
                                      {"find", query},
                                      {"labels", query},
                                      {"is_separator", query},
                                      {"popup", changes},
                                      {"set_text", changes},
                                      {"set_as_window_menu", changes}}));
  manifests.push_back(plugin("path", {{"resolve_directory", query},
                                      {"join", query},
                                      {"normalize", query},
                                      {"dirname", query},
                                      {"basename", query},
                                      {"extname", query},
                                      {"is_absolute", query},
                                      {"separator", query}}));
  manifests.push_back(plugin("resources", {{"count", query}, {"close", changes}}));
  manifests.push_back(plugin("tray", {{"ids", query},
                                      {"icon", query},
                                      {"tooltip", query},
                                      {"title", query},
                                      {"is_visible", query},
                                      {"menu", query},
                                      {"has_menu", query},
                                      {"rect", query},
                                      {"position", query},
                                      {"size", query},
                                      {"temp_dir_path", query},
                                      {"set_icon", changes},
                                      {"set_visible", changes}}));
  manifests.push_back(plugin("webview", {{"labels", query},
                                         {"size", query},
                                         {"position", query},
                                         {"zoom", query},
                                         {"set_zoom", changes},
                                         {"navigate", changes},
                                         {"reload", changes}}));
  manifests.push_back(plugin("window", {{"labels", query},
                                        {"title", query},
                                        {"scale_factor", query},
                                        {"inner_position", query},
                                        {"outer_position", query},
                                        {"inner_size", query},
                                        {"outer_size", query},
                                        {"min_size", query},
                                        {"max_size", query},
                                        {"is_fullscreen", query},
                                        {"is_minimized", query},
                                        {"is_maximized", query},
                                        {"is_focused", query},
                                        {"is_decorated", query},
                                        {"is_resizable", query},
                                        {"is_maximizable", query},
                                        {"is_minimizable", query},
                                        {"is_closable", query},
                                        {"is_visible", query},
                                        {"is_enabled", query},
                                        {"is_always_on_top", query},
                                        {"is_skip_taskbar", query},
                                        {"theme", query},
                                        {"current_monitor", query},
                                        {"primary_monitor", query},
                                        {"available_monitors", query},
                                        {"set_title", changes},
                                        {"set_size", changes},
                                        {"set_position", changes},
                                        {"set_resizable", changes},
                                        {"set_maximizable", changes},
                                        {"set_fullscreen", changes},
                                        {"set_always_on_top", changes},
                                        {"set_decorations", changes},
                                        {"set_icon", changes},
                                        {"maximize", changes},
                                        {"unmaximize", changes},
                                        {"minimize", changes},
                                        {"unminimize", changes},
                                        {"show", changes},
                                        {"hide", changes},
                                        {"center", changes},
                                        {"set_focus", changes},
                                        {"start_dragging", changes},
                                        {"close", changes},
                                        {"destroy", changes}}));
  // The plugins' own default sets name their queries.
  for (auto& manifest : manifests) {
    // Runs over the core manifest too, but it has no commands, so its set of set names is left as
    // written.
    for (const auto& command : manifest.commands) {
      if (command.in_default_set) manifest.default_set.emplace_back(command.name);
    }
  }
  return manifests;
}

// Skips the core manifest so that its set names are never taken for commands; the pointer refers
// into `manifests` and lasts as long as the grant's manifests are left unchanged.
const builtin_command* PermissionGrant::find(std::string_view plugin_name,
                                             std::string_view command) const {
  for (const auto& manifest : manifests) {
    if (manifest.plugin != plugin_name || manifest.plugin == "core") continue;
    for (const auto& c : manifest.commands) {
      if (c.name == command) return &c;
    }
  }
  return nullptr;
}

// Needs one entry for the same plugin and command whose capability was marked local and whose
// window pattern matches the label.
bool PermissionGrant::allows(std::string_view plugin_name, std::string_view command,
                             std::string_view window_label) const {
  return std::any_of(allowed.begin(), allowed.end(), [&](const grant_entry& entry) {
    return entry.plugin == plugin_name && entry.command == command && entry.local
           && entry.windows.matches(window_label);
  });
}

// Throws std::invalid_argument for a set that is not "core:default" or "core:<plugin>:default", or
// that names a plugin with no manifest.
PermissionGrant resolve_grant(std::vector<permission_manifest> manifests,
                              const capability& granted) {
  auto manifest_of = [&](std::string_view plugin_name) -> const permission_manifest& {
    for (const auto& m : manifests) {
      if (m.plugin == plugin_name) return m;
    }
    throw std::invalid_argument("no permission manifest for " + std::string(plugin_name));
  };

  // "core:default" names other sets; "core:<plugin>:default" names commands.
  std::vector<std::string> pending(granted.permissions.rbegin(), granted.permissions.rend());
  std::vector<std::pair<std::string, std::string>> commands;
  // `pending` is used as a stack filled in reverse, so sets are handled in the order the
  // capability lists them, and "core:default" expands in place into its sets in their own order.
  while (!pending.empty()) {
    const std::string set = std::move(pending.back());
    pending.pop_back();
    if (set == "core:default") {
      const auto& core = manifest_of("core");
      pending.insert(pending.end(), core.default_set.rbegin(), core.default_set.rend());
      continue;
    }
    constexpr std::string_view prefix = "core:";
    constexpr std::string_view suffix = ":default";
    // The length check refuses "core::default", which would name an empty plugin; "core:default"
    // itself was handled above.
    if (!set.starts_with(prefix) || !set.ends_with(suffix)
        || set.size() <= prefix.size() + suffix.size())
      throw std::invalid_argument("unknown permission set " + set);
    // E.g. "core:window:default" (19 characters) gives the substring from 5 of length 19 - 5 - 8 =
    // 6, which is "window".
    const auto& manifest = manifest_of(
        std::string_view(set).substr(prefix.size(), set.size() - prefix.size() - suffix.size()));
    // A command reached through two sets, e.g. "core:default" together with "core:window:default",
    // is kept once; the search is linear over the pairs so far.
    for (const auto& command : manifest.default_set) {
      const std::pair<std::string, std::string> entry{manifest.plugin, command};
      if (std::find(commands.begin(), commands.end(), entry) == commands.end())
        commands.push_back(entry);
    }
  }

  // The manifests move only after the expansion, since manifest_of refers to them; the pairs hold
  // their own copies of the names.
  PermissionGrant grant{.manifests = std::move(manifests), .allowed = {}};
  for (const auto& [plugin_name, command] : commands) {
    // One entry per command and window pattern, each carrying the capability's `local` flag.
    for (const auto& window : granted.windows) {
      grant.allowed.push_back({.plugin = plugin_name,
                               .command = command,
                               .local = granted.local,
                               .windows = glob_pattern(window)});
    }
  }
  return grant;
}

}  // namespace vantrel::webview
