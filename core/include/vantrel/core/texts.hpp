#pragma once

// The text catalogue: every user-facing text of the native side, in six
// languages, compiled in.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// "en", "hi", "zh-CN", "ja", "ko" or "ar", chosen by the first two bytes of
// the tag, compared case-sensitively; anything else is "en".
std::string_view resolve_language(std::string_view tag);

// The key's text in the tag's language, else in English, else empty.
// A view of compiled-in data: allocates nothing.
std::string_view translate(std::string_view language, std::string_view key);
std::string_view english_text(std::string_view key);

// `translate`, then each "{name}" replaced by its value, pair after pair,
// each pair working on the result of the one before. Every occurrence is
// replaced, left to right; the value goes in as it is, so a value holding a
// later pair's placeholder gets filled too. A placeholder without a pair stays.
using text_params = std::vector<std::pair<std::string_view, std::string_view>>;
std::string translate_with(std::string_view language, std::string_view key,
                           const text_params& params);

}  // namespace vantrel
