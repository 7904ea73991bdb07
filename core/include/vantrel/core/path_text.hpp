#pragma once

// Paths on this platform are bytes; records carry them as UTF-8 text. These
// helpers keep that conversion and the path arithmetic in one place.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

bool is_valid_utf8(std::string_view bytes);

// Whether `text` can be handed to the system as a path. The system takes a
// path as a C string, which ends at the first NUL: a text holding one would
// name another entry than it says, the folder above it for "dir/\0".
bool is_system_path(std::string_view text);

// The bytes as UTF-8 text: valid sequences kept, each maximal invalid
// subsequence replaced by U+FFFD.
std::string path_text(std::string_view bytes);

// The last normal component of a path, ignoring trailing separators and "."
// components; absent for "", "/", "." and a path ending in "..".
std::optional<std::string_view> last_component(std::string_view path);

// The path without its last component ("" when nothing remains of a relative
// path); the whole path when it has no last component.
std::string_view parent_path(std::string_view path);

// `component` after one separator, unless `base` is empty or already ends with one.
std::string join_path(std::string_view base, std::string_view component);

}  // namespace vantrel
