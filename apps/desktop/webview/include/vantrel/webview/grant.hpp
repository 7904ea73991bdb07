#pragma once

// The permission grant of the layer's own built-in commands. The program's
// commands never meet it. A built-in command is named
// "core.<plugin>.<command>", so it can never collide with a program command.

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::webview {

// One built-in command as its plugin's manifest declares it.
struct builtin_command {
  std::string_view name;  // without the "core.<plugin>." prefix
  bool in_default_set;    // read-only queries; nothing that changes the window
};

// The manifest of one plugin, or the core manifest (no commands, and a
// default set naming the nine plugins' default sets).
struct permission_manifest {
  std::string plugin;  // "core" for the core manifest
  std::vector<builtin_command> commands;
  std::vector<std::string> default_set;  // identifiers such as "core:app:default"
};

// A window-label glob: "*" any run, "?" one character, everything else itself.
class glob_pattern {
 public:
  explicit glob_pattern(std::string pattern) : m_pattern(std::move(pattern)) {}
  bool matches(std::string_view text) const;
  const std::string& text() const { return m_pattern; }

 private:
  std::string m_pattern;
};

// One allowed command: plugin and command, for pages of the app origin, from
// windows whose label matches the pattern.
struct grant_entry {
  std::string plugin;
  std::string command;
  bool local = true;
  glob_pattern windows;
};

struct capability {
  std::string identifier;
  bool local = true;  // pages of the app origin only; no remote address
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct PermissionGrant {
  std::vector<permission_manifest> manifests;  // the core manifest, then the nine plugins
  std::vector<grant_entry> allowed;

  // The manifest that declares "core.<plugin>.<command>", or null.
  const builtin_command* find(std::string_view plugin, std::string_view command) const;
  bool allows(std::string_view plugin, std::string_view command,
              std::string_view window_label) const;
};

// The ten manifests of the layer.
std::vector<permission_manifest> core_manifests();

// Resolves the capability's permission sets against the manifests: every
// command of every set named, directly or through another set, as its own
// entry with the capability's window patterns.
PermissionGrant resolve_grant(std::vector<permission_manifest> manifests,
                              const capability& granted);

}  // namespace vantrel::webview
