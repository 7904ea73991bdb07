#include "loader_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/own_way.hpp"
#include "vantrel/core/path_text.hpp"

namespace vantrel::webview {

namespace {

constexpr std::string_view places = ":";

// Those whose places hold code to load or name programs to launch, as the
// libraries of this system read them. Settings that name only data (themes,
// icons, fonts, schemas) are not among them.
constexpr loader_setting loader_settings[] = {
    // GLib: the programs that open a link (.desktop files, mimeapps.list) and
    // the wrapper that starts them; GIO's modules; GTK's settings.ini, which
    // may name modules too.
    {"XDG_DATA_DIRS", places},
    {"XDG_CONFIG_DIRS", places},
    {"PATH", places},
    {"GIO_LAUNCH_DESKTOP", {}},
    {"GIO_MODULE_DIR", {}},
    {"GIO_EXTRA_MODULES", places},
    {"PX_MODULE_PATH", {}},
    // GTK and its image loaders.
    {"GTK_PATH", places},
    {"GTK_EXE_PREFIX", {}},
    {"GTK_IM_MODULE_FILE", {}},
    {"GTK_MODULES", ":,", true},
    {"GTK3_MODULES", ":,", true},
    {"GDK_PIXBUF_MODULE_FILE", {}},
    {"GDK_PIXBUF_MODULEDIR", {}},
    // WebKit's own processes and the code it injects into them.
    {"WEBKIT_EXEC_PATH", {}},
    {"WEBKIT_INJECTED_BUNDLE_PATH", {}},
    // GStreamer, which WebKit's web process runs for media.
    {"GST_PLUGIN_PATH", places},
    {"GST_PLUGIN_PATH_1_0", places},
    {"GST_PLUGIN_SYSTEM_PATH", places},
    {"GST_PLUGIN_SYSTEM_PATH_1_0", places},
    {"GST_PLUGIN_SCANNER", {}},
    {"GST_PLUGIN_SCANNER_1_0", {}},
    {"GST_REGISTRY", {}},
    {"GST_REGISTRY_1_0", {}},
    {"GST_PTP_HELPER", {}},
    {"GST_PTP_HELPER_1_0", {}},
    {"GST_INSTALL_PLUGINS_HELPER", {}},
    // EGL's vendors, Mesa's drivers and the shaders it compiles to machine
    // code, video decoders, Vulkan's drivers and layers.
    {"__EGL_VENDOR_LIBRARY_FILENAMES", places},
    {"__EGL_VENDOR_LIBRARY_DIRS", places},
    {"__EGL_EXTERNAL_PLATFORM_CONFIG_FILENAMES", places},
    {"__EGL_EXTERNAL_PLATFORM_CONFIG_DIRS", places},
    {"LIBGL_DRIVERS_PATH", places},
    {"LIBGL_DRIVERS_DIR", {}},
    {"GBM_BACKENDS_PATH", places},
    {"GBM_DRIVERS_PATH", places},
    {"MESA_SHADER_CACHE_DIR", {}},
    {"MESA_GLSL_CACHE_DIR", {}},
    {"LIBVA_DRIVERS_PATH", places},
    {"VDPAU_DRIVER_PATH", {}},
    {"VK_ICD_FILENAMES", places},
    {"VK_DRIVER_FILES", places},
    {"VK_ADD_DRIVER_FILES", places},
    {"VK_LAYER_PATH", places},
    {"VK_ADD_LAYER_PATH", places},
    {"VK_IMPLICIT_LAYER_PATH", places},
    {"VK_ADD_IMPLICIT_LAYER_PATH", places},
    // OpenSSL's configuration, which may load providers and engines.
    {"OPENSSL_CONF", {}},
    {"OPENSSL_MODULES", {}},
    {"OPENSSL_ENGINES", {}},
    // The C library's character-set converters, which GLib's conversions
    // load.
    {"GCONV_PATH", places},
    // The dynamic loader: for what is loaded from now on and for every
    // process the window starts.
    {"LD_LIBRARY_PATH", places},
    {"LD_PRELOAD", ": ", true},
    {"LD_AUDIT", places},
};

constexpr std::string_view why_not_theirs =
    ", and the window loads and launches nothing that another user may change";

// The path of `last` in `folder`: "." is the folder itself, ".." its parent.
std::string reached_path(const std::string& folder, const std::string& last) {
  if (last == ".") return folder;
  if (last == "..") return std::string(parent_path(folder));
  return join_path(folder, last);
}

std::vector<std::string> names_in(std::string_view path) {
  std::vector<std::string> names;
  for (const auto& name : std::filesystem::path(path).relative_path()) {
    if (!name.empty() && name != ".") names.push_back(name.string());
  }
  if (names.empty()) names.emplace_back(".");
  return names;
}

// Why `place`, an absolute path, may not serve: nullopt where it may, an
// empty text where it offers nothing (missing, or out of the runner's
// reach), else the reason.
std::optional<std::string> judge_place(std::string_view place) {
  std::string as_spelled = "/";
  for (const auto& name : names_in(place)) as_spelled = reached_path(as_spelled, name);
  // "it", or "it leads through X, which" where X is not the place as spelled.
  auto subject = [&as_spelled](const std::string& entry, std::string_view how) {
    if (entry == as_spelled) return std::string("it");
    return "it " + std::string(how) + " " + path_text(entry) + ", which";
  };
  std::string path(place);
  const auto passed = way_to_own_home();
  for (int links = 0;;) {
    const auto names = names_in(path);
    own_walk walk{.passed = passed};
    auto at = open_anchor("/", false);
    for (std::size_t i = 0; at && i + 1 < names.size(); ++i) {
      at = open_own_entry(*at, names[i], false, walk);
    }
    if (walk.refused) {
      return subject(walk.refused->path, "leads through") + " "
             + owned_not_by_runner(walk.refused->owner) + std::string(why_not_theirs);
    }
    if (!at) return std::string();
    // Judged as opened, as the walk judges each entry on the way.
    const folder_handle entry(
        ::openat(at->fd(), names.back().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry.fd() < 0 || ::fstat(entry.fd(), &st) != 0) return std::string();
    const std::string reached = reached_path(walk.resolved, names.back());
    const bool link = S_ISLNK(st.st_mode);
    if (!own_entry(st)) {
      return subject(reached, link ? "leads through" : "leads to") + " "
             + owned_not_by_runner(st.st_uid) + std::string(why_not_theirs);
    }
    if (!link) {
      if ((st.st_mode & S_IWOTH) == 0) return std::nullopt;
      const std::string who = subject(reached, "leads to");
      return (who == "it" ? "every user may write to it" : who + " every user may write to")
             + std::string(why_not_theirs);
    }
    links += walk.links + 1;
    const auto target = read_link(entry.fd());
    if (!target || links > max_links) return std::string();
    path = target->starts_with('/') ? *target : join_path(walk.resolved, *target);
  }
}

}  // namespace

kept_setting keep_own_places(const loader_setting& setting, std::string_view value) {
  std::vector<std::string_view> given;
  if (setting.separators.empty()) {
    given.push_back(value);
  } else {
    for (std::string_view rest = value;;) {
      const auto end = rest.find_first_of(setting.separators);
      given.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  kept_setting kept;
  std::string kept_places;
  bool left_out = false;
  bool any = false;
  for (const auto place : given) {
    std::optional<std::string> why;
    if (place.empty()) {
      why = std::string();
    } else if (setting.bare_names && place.find('/') == std::string_view::npos) {
      why = std::nullopt;
    } else if (!place.starts_with('/')) {
      why = "it is not an absolute path, and would lead from wherever the window starts";
    } else {
      why = judge_place(place);
    }
    if (!why) {
      if (any) kept_places += setting.separators.front();
      kept_places += place;
      any = true;
      continue;
    }
    left_out = true;
    if (!why->empty()) {
      kept.said.push_back("The window leaves " + path_text(place) + " out of "
                          + std::string(setting.name) + ": " + *why);
    }
  }
  if (!left_out) {
    kept.value = std::string(value);
  } else if (any) {
    kept.value = std::move(kept_places);
  }
  return kept;
}

std::vector<std::string> keep_own_loader_settings() {
  std::vector<std::string> said;
  for (const auto& setting : loader_settings) {
    const std::string name(setting.name);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    auto kept = keep_own_places(setting, value);
    said.insert(said.end(), kept.said.begin(), kept.said.end());
    if (!kept.value) {
      ::unsetenv(name.c_str());
    } else if (*kept.value != value) {
      ::setenv(name.c_str(), kept.value->c_str(), 1);
    }
  }
  return said;
}

}  // namespace vantrel::webview
