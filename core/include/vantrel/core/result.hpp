#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace vantrel {

// The text the user sees. Failures in this program are messages, not codes.
struct error {
  std::string message;
};

template <typename T>
using result = tl::expected<T, error>;

inline tl::unexpected<error> fail(std::string message) {
  return tl::make_unexpected(error{std::move(message)});
}

}  // namespace vantrel
