#pragma once

// The application context: the one start-up record of the layer. It fixes the
// program's identity, its one window, what the layer applies to the page, the
// packaging settings and the grant, and carries the assets and the default
// window icon. Every value is a constant of the program.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantrel/core/result.hpp"
#include "vantrel/webview/assets.hpp"
#include "vantrel/webview/grant.hpp"

namespace vantrel::webview {

struct semantic_version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // Throws std::invalid_argument for a text that is not a semantic version.
  static semantic_version parse(std::string_view text);
};

struct parsed_url {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;

  // Throws std::invalid_argument for anything but scheme://host[:port][/path].
  static parsed_url parse(std::string_view text);
};

// A colour of the window, eight bits a channel.
struct rgba_color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0xFF;
  bool operator==(const rgba_color&) const = default;
};

enum class window_theme { light, dark };

struct window_config {
  std::string label;
  std::string title;
  std::string url;  // app-relative: served from the assets
  int width = 800;  // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool skip_taskbar = false;
  bool shadow = true;
  // The variant of the toolkit's theme that the window's own widgets (the
  // select's pop-up, for one) take; none follows the system's.
  std::optional<window_theme> theme;
  // What the window and the web view show until the page paints its own
  // background; none leaves the toolkit's (white).
  std::optional<rgba_color> background_color;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  bool use_https_scheme = false;
  bool drag_drop = true;
};

struct security_config {
  std::optional<std::string> csp;      // none: no policy header, no nonces, no hashes
  std::optional<std::string> dev_csp;  // none for development builds either
  bool disable_asset_csp_modification = false;
  bool freeze_prototype = false;
  bool asset_protocol = false;  // reading local files from disk
  std::vector<std::string> asset_protocol_scope;
  std::string pattern = "plain";  // no isolation frame between page and host
  std::vector<std::string> capabilities;
  std::map<std::string, std::string> headers;
};

struct build_config {
  std::string frontend_dist;  // relative to the desktop application's folder
  parsed_url dev_url;
};

struct bundle_config {
  std::vector<std::string> icons;  // in this order
};

struct AppConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<window_config> windows;
  security_config security;
  bool tray_icon = false;
  bool global_api = false;  // the page reaches the host only through the bridge
  build_config build;
  bundle_config bundle;
  std::map<std::string, std::string> plugins;
};

struct package_info {
  std::string name;
  semantic_version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Rows from top to bottom, four bytes a pixel: red, green, blue, alpha.
struct rgba_image {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct AppContext {
  AppConfig config;
  package_info package;
  std::optional<rgba_image> app_icon;
  rgba_image default_window_icon;  // refers to constant data
  PermissionGrant grant;
  AssetTable assets;
  std::vector<std::string> plugin_scripts;

  const window_config& main_window() const { return config.windows.front(); }
};

// Assembles the constants and moves the assets in. Fails only by throwing
// (memory, or a constant that would not parse).
AppContext build_app_context(AssetTable assets);

// Runs `build` on the context thread: 8 MiB of stack, named after its task,
// joined before returning. The errors are the whole line to print:
// "unable to create thread with 8MiB stack: ..." when the thread cannot start,
// "creating the generated context failed: ..." when the work throws.
result<AppContext> build_app_context_on_thread(
    AssetTable assets, const std::function<AppContext(AssetTable)>& build = build_app_context);

inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;
inline constexpr const char* context_thread_name = "make-context";

}  // namespace vantrel::webview
