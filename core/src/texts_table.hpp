#pragma once

// The compiled-in catalogue behind translate(). Private to core; tests walk it to check every text.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vantrel::texts_detail {

struct text_entry {
  std::string_view key;
  std::string_view text;
};

inline constexpr std::size_t key_count = 58;

// Sorted by key in byte order; every language lists the same keys.
using entry_list = std::array<text_entry, key_count>;

struct language_texts {
  std::string_view code;
  const entry_list* entries;
};

// The six languages, English (the fallback) first.
std::span<const language_texts> catalogue();

}  // namespace vantrel::texts_detail
