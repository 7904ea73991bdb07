/*
 * Turns a scan report's findings into a plan of items, each with a fresh id, and tallies
 * recoverable bytes, safe items and guided items. collect_item_ids gives the quarantine items that
 * a run moves when no selection is passed. permission_status gathers three translated notes in a
 * fixed order.
 */
#include "vantrel/core/plan.hpp"

#include "vantrel/core/texts.hpp"
#include "vantrel/core/uuid.hpp"

namespace vantrel {

Plan build_plan(const ScanReport& report, const AppSettings& settings) {
  Plan plan;
  for (const Finding& finding : report.findings) {
    // In safe mode, cautious findings and those of every risk level ordered above cautious are
    // left out of the plan.
    if (settings.safeModeOnly && finding.risk >= RiskLevel::cautious) continue;
    PlanItem item{.id = new_uuid_v4(),
                  .findingId = finding.id,
                  .name = finding.name,
                  .path = finding.path,
                  .expectedBytes = finding.expectedBytes,
                  .action = finding.action,
                  .risk = finding.risk,
                  .requiresElevation = finding.risk == RiskLevel::blocked,
                  .recoverable = false,
                  .explanation = finding.reason + ' ' + finding.impact};
    switch (finding.action) {
      case ActionKind::quarantine:
        item.recoverable = true;
        plan.totalRecoverableBytes += finding.expectedBytes;
        // Only quarantine items count as recoverable, and only those of safe or archive risk count
        // as safe, so the counts need not add up to the item count.
        if (finding.risk == RiskLevel::safe || finding.risk == RiskLevel::archive) {
          ++plan.safeItemCount;
        }
        break;
      case ActionKind::guided_cleanup:
        // Elevation is asked for either by blocked risk or by guided cleanup.
        item.requiresElevation = true;
        ++plan.guidedItemCount;
        break;
      case ActionKind::analyze_only:
        break;
    }
    plan.items.push_back(std::move(item));
  }
  plan.id = new_uuid_v4();
  plan.reportId = report.scanId;
  plan.generatedAt = utc_now();
  return plan;
}

std::vector<std::string> collect_item_ids(const std::vector<PlanItem>& items) {
  std::vector<std::string> ids;
  for (const PlanItem& item : items) {
    if (item.action == ActionKind::quarantine) ids.push_back(item.id);
  }
  return ids;
}

PermissionStatus permission_status(std::string_view language) {
  PermissionStatus status;
  for (const char* key :
       {"permissions.note.standard", "permissions.note.guided", "permissions.note.admin"}) {
    status.notes.emplace_back(translate(language, key));
  }
  return status;
}

}  // namespace vantrel
