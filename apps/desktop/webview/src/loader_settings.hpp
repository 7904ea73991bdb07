#pragma once

// Settings in the environment that tell the libraries below the window where
// to find code to load or programs to launch: GLib's program that opens the
// release link and its modules, GTK's modules, the EGL, GL and Vulkan
// drivers, GStreamer's plug-ins and helpers, WebKit's processes, OpenSSL's
// providers (through the update check's connection), the C library's
// converters and the dynamic loader's later loads. Whoever may change a place
// that such a setting names chooses code that runs with the window's rights:
// root's, when `su` hands root another user's environment, and this user's,
// when another user's folder stands in this user's own settings.
//
// So each place such a setting names serves only where the system or the
// user who runs the program controls it: it is an absolute path, its way
// passes only links and folders of root or of that user (as the window asks
// of $XDG_CONFIG_HOME, data_folder.hpp), it is itself such a folder or file, and
// others may not write to it (in a folder they could add what the library
// looks for). Any other place is left out of the setting, never the whole
// start refused: every one of these settings adds to or replaces what the
// system installed, and without the place the library takes the system's
// own. What the dynamic loader loaded before the program ran is beyond this.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::webview {

// How a setting's value names its places.
struct loader_setting {
  std::string_view name;
  // The characters that separate its places; none for a value that is one
  // place.
  std::string_view separators;
  // Whether a bare name (no "/" in it) may stand for a place: a module that
  // the library looks for in its own folders, which are judged themselves.
  bool bare_names = false;
};

// What is left of a setting.
struct kept_setting {
  // The value without the places left out; nullopt when none is left, and the
  // value as it was when nothing was left out.
  std::optional<std::string> value;
  // One line for each place left out but an empty or missing one, which
  // offers nothing now: "The window leaves <place> out of <name>: <why>".
  std::vector<std::string> said;
};

kept_setting keep_own_places(const loader_setting& setting, std::string_view value);

// Every such setting of the process's environment, changed where places were
// left out (unset where none is left). Call it before any other thread may
// read the environment. Returns the lines to write to the standard error.
std::vector<std::string> keep_own_loader_settings();

}  // namespace vantrel::webview
