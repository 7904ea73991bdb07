#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "vantrel/core/result.hpp"

namespace vantrel {

inline constexpr const char* poisoned_lock_message = "poisoned lock: another task failed inside";

// A mutex around one value that remembers when a holder failed: if the work
// done under the lock throws, the lock is marked poisoned for good, and every
// later acquisition reports it instead of handing out a value that may be
// half-changed.
template <typename T>
class poisonable_lock {
 public:
  explicit poisonable_lock(T value) : m_value(std::move(value)) {}

  // Runs `work` on the value under the lock and returns what it returns.
  template <typename F>
  auto with(F&& work) -> result<std::invoke_result_t<F, T&>> {
    std::lock_guard guard(m_mutex);
    if (m_poisoned) return fail(poisoned_lock_message);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
        std::forward<F>(work)(m_value);
        return {};
      } else {
        return std::forward<F>(work)(m_value);
      }
    } catch (...) {
      m_poisoned = true;
      throw;
    }
  }

  // A copy of the value.
  result<T> copy() {
    return with([](T& value) { return value; });
  }

  bool is_poisoned() {
    std::lock_guard guard(m_mutex);
    return m_poisoned;
  }

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;
  T m_value;
};

}  // namespace vantrel
