/*
 * Path helpers that check and repair UTF-8 with ICU's U8_NEXT, and that split, trim and join
 * slash-separated paths purely as text, without touching the file system.
 */
#include "vantrel/core/path_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace vantrel {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Trailing separators and "." components say nothing about the last name.
std::string_view trim_tail(std::string_view path) {
  // For example, "/a/b/./" loses its slash to become "/a/b/.", then its "." to become "/a/b/",
  // then its slash to become "/a/b"; "/" stays "/".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    return path;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

bool is_system_path(std::string_view text) {
  return text.find('\0') == std::string_view::npos;
}

std::string path_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    if (s[i] < 0x80) {
      ++i;
      text += static_cast<char>(s[start]);
      continue;
    }
    UChar32 c = 0;
    // U8_NEXT steps over exactly one maximal subpart of an ill-formed sequence.
    U8_NEXT(s, i, length, c);
    // Each ill-formed stretch that U8_NEXT steps over becomes one U+FFFD, while valid multi-byte
    // characters are copied as their original bytes.
    if (c < 0) {
      text += replacement_character;
    } else {
      text.append(
          bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return text;
}

std::optional<std::string_view> last_component(std::string_view path) {
  path = trim_tail(path);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // ".." is refused as well, and "/" trims to a bare root whose name is empty, so it has no last
  // component.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::string_view parent_path(std::string_view path) {
  if (!last_component(path)) return path;
  std::string_view rest = trim_tail(path);
  const auto slash = rest.rfind('/');
  if (slash == std::string_view::npos) return {};
  rest = rest.substr(0, slash);
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  // For example, "/a/b" gives "/a", "/a" gives "/" taken from the path's first byte, "a" gives an
  // empty view, and "/" comes back unchanged.
  return rest.empty() ? path.substr(0, 1) : rest;
}

std::string join_path(std::string_view base, std::string_view component) {
  std::string joined;
  joined.reserve(base.size() + 1 + component.size());
  joined.append(base);
  // An empty base gives the component alone, and a base already ending in a slash, such as "/",
  // gets no second one.
  if (!base.empty() && base.back() != '/') joined += '/';
  joined.append(component);
  return joined;
}

}  // namespace vantrel
