#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "vantrel/store/store.hpp"

namespace vantrel {

// The usage events are bookkeeping for the statistics. One that cannot be
// stored (a full disk, which is when people reach for this program) must not
// stop the start or turn a command's answer into a failure: the user would
// retry what is already done, or could not start at all. It is named in one
// line on `problems` and the caller goes on.
void record_usage(const Store& store, std::string_view event_type, std::uint64_t bytes,
                  std::ostream& problems);

}  // namespace vantrel
