#pragma once

// A cleanup plan built from a scan report, its default selection, and the
// permission summary shown at start-up.

#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/records.hpp"

namespace vantrel {

// One item per finding, in report order; with safeModeOnly, findings of risk
// cautious or blocked are left out. Reads no other setting.
Plan build_plan(const ScanReport& report, const AppSettings& settings);

// The ids of the quarantine items, in plan order.
std::vector<std::string> collect_item_ids(const std::vector<PlanItem>& items);

PermissionStatus permission_status(std::string_view language);

}  // namespace vantrel
