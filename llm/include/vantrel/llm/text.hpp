#pragma once

// Text measured the way people read it: in Unicode scalar values, with white
// space as Unicode's White_Space property defines it.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// `text` without White_Space characters at either end. A byte sequence that
// is not valid UTF-8 counts as a character that is not white space.
std::string_view trim_white_space(std::string_view text);

// Trimmed; when longer than `max_chars`, its first `max_chars` characters,
// trimmed once more. Nothing is added where it was cut.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

}  // namespace vantrel
