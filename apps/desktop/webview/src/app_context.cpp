/*
 * Builds the fixed application context for the single "main" window (config, package data, default
 * icon, and the grant resolved from the core manifests against one capability), and can run that
 * build on its own pthread with a set stack size. semantic_version::parse and parsed_url::parse
 * turn config texts into structured values, and both throw std::invalid_argument through
 * parse_number on bad input. build_app_context_on_thread hands a job to the thread, joins it, and
 * turns any exception caught there into a failed result.
 */
#include "vantrel/webview/app_context.hpp"

#include <pthread.h>

#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace vantrel::webview {

namespace {

// One constant gives both the array size and the width and height reported with the pixels, so
// they cannot disagree.
constexpr int icon_side = 32;

// The default window icon: 32 x 32 pixels of F4 B6 3C FF.
constexpr auto default_icon_pixels = [] {
  // Holds 32 * 32 * 4 = 4096 bytes, four per pixel in the order of the `rgba` field, filled at
  // compile time by the immediately invoked constexpr lambda.
  std::array<std::uint8_t, icon_side * icon_side * 4> pixels{};
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0xF4;
    pixels[i + 1] = 0xB6;
    pixels[i + 2] = 0x3C;
    pixels[i + 3] = 0xFF;
  }
  return pixels;
}();

// The whole text must be the digits of one T: empty text, trailing characters, a sign, overflow
// and leading zeros all throw; "0" passes but "01" does not, and "70000" as a uint16_t overflows.
template <typename T>
T parse_number(std::string_view text, std::string_view what) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()
      || (text.size() > 1 && text.front() == '0')) {
    throw std::invalid_argument("not a number in " + std::string(what) + ": " + std::string(text));
  }
  return value;
}

// Grants the "core:default" set to windows labelled "main", for local pages only.
capability main_capability() {
  return {
      .identifier = "default", .local = true, .windows = {"main"}, .permissions = {"core:default"}};
}

// Size, minimum and maximum are all 1180 x 756 and resizing is off, so the window keeps one size.
window_config main_window() {
  return {.label = "main",
          .title = "Vantrel",
          .url = "index.html",
          .width = 1180,
          .height = 756,
          .min_width = 1180,
          .min_height = 756,
          .max_width = 1180,
          .max_height = 756,
          .center = true,
          .resizable = false,
          .maximizable = false,
          // The page is dark and declares so; the window is dark before the
          // page paints, in the top colour of the page's background.
          .theme = window_theme::dark,
          .background_color = rgba_color{.red = 0x07, .green = 0x10, .blue = 0x19}};
}

}  // namespace

// Splits off the build at the first '+', then the pre-release at the first '-' of what remains,
// then reads three dot-separated numbers; "1.0.1-rc.2+b5" gives build "b5", pre-release "rc.2" and
// 1, 0, 1.
semantic_version semantic_version::parse(std::string_view text) {
  semantic_version version;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  std::array<std::uint64_t*, 3> parts = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      throw std::invalid_argument("not a semantic version: " + std::string(text));
    *parts[i] = parse_number<std::uint64_t>(core.substr(0, dot), "a semantic version");
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  return version;
}

parsed_url parsed_url::parse(std::string_view text) {
  parsed_url url;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0)
    throw std::invalid_argument("not a URL: " + std::string(text));
  url.scheme = std::string(text.substr(0, scheme_end));
  std::string_view rest = text.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  url.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    url.port = parse_number<std::uint16_t>(authority.substr(colon + 1), "a URL's port");
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) throw std::invalid_argument("a URL without a host: " + std::string(text));
  url.host = std::string(authority);
  return url;
}

// Parsing the dev URL and resolving the grant can throw, which is why the build runs where
// build_on_thread catches.
AppContext build_app_context(AssetTable assets) {
  AppConfig config{
      .identifier = "com.quorvel.vantrel",
      .product_name = "Vantrel",
      .version = "1.0.1",
      .windows = {main_window()},
      .security = {},
      .tray_icon = false,
      .global_api = false,
      .build = {.frontend_dist = "../dist", .dev_url = parsed_url::parse("http://localhost:1420/")},
      .bundle = {.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"}},
      .plugins = {},
  };
  package_info package{.name = "Vantrel",
                       .version = semantic_version::parse("1.0.1"),
                       .authors = "",
                       .description = "",
                       .package_name = "vantrel-desktop"};
  return AppContext{
      .config = std::move(config),
      .package = std::move(package),
      .app_icon = std::nullopt,
      .default_window_icon = {.rgba = default_icon_pixels, .width = icon_side, .height = icon_side},
      .grant = resolve_grant(core_manifests(), main_capability()),
      .assets = std::move(assets),
      .plugin_scripts = {},
  };
}

namespace {

// Lives on the caller's stack; the thread fills it and the caller reads it only after
// pthread_join, so no lock guards it. `build` points at the caller's function, which outlives the
// join.
struct context_job {
  const std::function<AppContext(AssetTable)>* build;
  AssetTable assets;
  std::optional<AppContext> context;
  std::string failure;
};

void* build_on_thread(void* argument) {
  auto& job = *static_cast<context_job*>(argument);
  pthread_setname_np(pthread_self(), context_thread_name);
  // Nothing may escape the thread: an exception here would abort the program
  // instead of ending it with its one line and exit code 101.
  try {
    // The context is emplaced only once the build returns, so a present context means success and
    // an empty one means `failure` holds the reason.
    job.context.emplace((*job.build)(std::move(job.assets)));
  } catch (const std::exception& e) {
    job.failure = e.what();
  } catch (...) {
    job.failure = "unknown exception";
  }
  return nullptr;
}

}  // namespace

// Blocks the calling thread until the build ends on the new thread, then returns its context or
// its failure.
result<AppContext> build_app_context_on_thread(AssetTable assets,
                                               const std::function<AppContext(AssetTable)>& build) {
  context_job job{.build = &build, .assets = std::move(assets), .context = {}, .failure = {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // If the stack size cannot be set, no thread is created and that error code is the one reported.
  int code = pthread_attr_setstacksize(&attributes, context_thread_stack);
  pthread_t thread{};
  if (code == 0) code = pthread_create(&thread, &attributes, build_on_thread, &job);
  // Destroyed on both paths, because pthread_create has already taken what it needs from the
  // attributes.
  pthread_attr_destroy(&attributes);
  if (code != 0)
    return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(code));
  pthread_join(thread, nullptr);
  if (!job.context) return fail("creating the generated context failed: " + job.failure);
  return std::move(*job.context);
}

}  // namespace vantrel::webview
