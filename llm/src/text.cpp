#include "vantrel/llm/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vantrel {

namespace {

// The byte offset after the character at `at`; `c` receives it (negative for
// a sequence that is not valid UTF-8, which advances by the bytes ICU skips).
std::size_t next_char(std::string_view text, std::size_t at, UChar32& c) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
// ICU's macro narrows ints to bytes internally; the narrowing is its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
#pragma GCC diagnostic pop
  return static_cast<std::size_t>(i);
}

bool is_white_space(UChar32 c) {
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // after the last character that is not white space
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    UChar32 c = 0;
    const std::size_t next = next_char(text, at, c);
    if (!is_white_space(c)) {
      if (!seen) begin = at;
      seen = true;
      end = next;
    }
    at = next;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view{};
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = trim_white_space(text);
  std::size_t at = 0;
  for (std::size_t count = 0; count < max_chars && at < trimmed.size(); ++count) {
    UChar32 c = 0;
    at = next_char(trimmed, at, c);
  }
  if (at >= trimmed.size()) return std::string(trimmed);
  return std::string(trim_white_space(trimmed.substr(0, at)));
}

}  // namespace vantrel
