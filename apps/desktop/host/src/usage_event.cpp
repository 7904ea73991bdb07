#include "usage_event.hpp"

#include <algorithm>
#include <string>

namespace vantrel {

void record_usage(const Store& store, std::string_view event_type, std::uint64_t bytes,
                  std::ostream& problems) {
  // The store keeps byte counts as signed 64-bit integers, bit for bit.
  auto recorded = store.record_usage_event(event_type, static_cast<std::int64_t>(bytes));
  if (recorded) return;
  std::string message = recorded.error().message;
  std::replace(message.begin(), message.end(), '\n', ' ');
  problems << "The usage event \"" << event_type << "\" could not be stored: " << message << '\n';
}

}  // namespace vantrel
