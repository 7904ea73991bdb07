/*
 * Checks build_plan, which turns a scan report's findings into plan items under the settings, and
 * two helpers: collect_item_ids and permission_status. Each item copies its finding's name, path,
 * bytes, action and risk, and gets a fresh id of its own. The plan counts recoverable bytes, safe
 * items and guided items. Safe mode removes findings by risk, and a removed finding adds nothing
 * to any count.
 */
#include "vantrel/core/plan.hpp"

#include <gtest/gtest.h>

#include "vantrel/core/texts.hpp"

namespace vantrel {
namespace {

constexpr std::uint64_t gib = 1ULL << 30;

// Builds a finding whose id, name and path all derive from name, so tests can match items back
// through findingId. Fields left out take their defaults.
Finding finding(const char* name, ActionKind action, RiskLevel risk, std::uint64_t bytes) {
  return Finding{.id = std::string("finding-") + name,
                 .name = name,
                 .path = std::string("/p/") + name,
                 .risk = risk,
                 .action = action,
                 .reason = "Why.",
                 .impact = "What.",
                 .expectedBytes = bytes};
}

// Starts from default-constructed settings and sets only the safe-mode switch.
AppSettings safe_mode(bool on) {
  AppSettings settings;
  settings.safeModeOnly = on;
  return settings;
}

// In the table, only quarantine items are recoverable and add their 5 bytes to the total.
// guided_cleanup rows and blocked rows need elevation. safeItemCount counts quarantine items of
// safe or archive risk, and guidedItemCount counts guided_cleanup items.
TEST(BuildPlan, EachActionAndRiskSetsTheItemFlagsAndCounters) {
  using enum ActionKind;
  using enum RiskLevel;
  struct Case {
    ActionKind action;
    RiskLevel risk;
    bool recoverable;
    bool elevation;
    std::uint64_t recoverable_bytes;
    std::uint64_t safe_items;
    std::uint64_t guided_items;
  };
  const Case cases[] = {
      {quarantine, safe, true, false, 5, 1, 0},
      {quarantine, archive, true, false, 5, 1, 0},
      {quarantine, cautious, true, false, 5, 0, 0},
      {quarantine, blocked, true, true, 5, 0, 0},
      {guided_cleanup, safe, false, true, 0, 0, 1},
      {guided_cleanup, cautious, false, true, 0, 0, 1},
      {analyze_only, archive, false, false, 0, 0, 0},
      {analyze_only, blocked, false, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Names the row by the numeric values of its two enums.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.action)) + "/"
                 + std::to_string(static_cast<int>(c.risk)));
    const ScanReport report{.findings = {finding("x", c.action, c.risk, 5)}};
    const Plan plan = build_plan(report, safe_mode(false));
    ASSERT_EQ(plan.items.size(), 1U);
    const PlanItem& item = plan.items[0];
    EXPECT_EQ(item.recoverable, c.recoverable);
    EXPECT_EQ(item.requiresElevation, c.elevation);
    EXPECT_EQ(plan.totalRecoverableBytes, c.recoverable_bytes);
    EXPECT_EQ(plan.safeItemCount, c.safe_items);
    EXPECT_EQ(plan.guidedItemCount, c.guided_items);
    EXPECT_EQ(item.action, c.action);
    EXPECT_EQ(item.risk, c.risk);

    // Safe mode drops cautious and blocked findings without a trace.
    const Plan filtered = build_plan(report, safe_mode(true));
    const bool kept = c.risk == safe || c.risk == archive;
    EXPECT_EQ(filtered.items.size(), kept ? 1U : 0U);
    if (!kept) {
      // A dropped finding leaves every counter at zero, so their sum is zero.
      EXPECT_EQ(filtered.totalRecoverableBytes + filtered.safeItemCount + filtered.guidedItemCount,
                0U);
    }
  }
}

TEST(BuildPlan, DockerAndVirtualMachineFindingsWithAndWithoutSafeMode) {
  const ScanReport report{
      .scanId = "scan-1",
      .findings = {finding("vm", ActionKind::analyze_only, RiskLevel::blocked, 4 * gib),
                   finding("docker", ActionKind::guided_cleanup, RiskLevel::cautious, gib)}};
  // Without safe mode both items stay, in report order. Neither is a quarantine item, so no bytes
  // are recoverable.
  const Plan open = build_plan(report, safe_mode(false));
  ASSERT_EQ(open.items.size(), 2U);
  EXPECT_EQ(open.items[0].findingId, "finding-vm");
  EXPECT_EQ(open.items[1].findingId, "finding-docker");
  EXPECT_EQ(open.guidedItemCount, 1U);
  EXPECT_EQ(open.safeItemCount, 0U);
  EXPECT_EQ(open.totalRecoverableBytes, 0U);
  EXPECT_EQ(open.reportId, "scan-1");

  // Both findings are cautious or blocked, so safe mode empties the plan, yet the report id still
  // carries over.
  const Plan safe = build_plan(report, safe_mode(true));
  EXPECT_TRUE(safe.items.empty());
  EXPECT_EQ(safe.guidedItemCount, 0U);
  EXPECT_EQ(safe.reportId, "scan-1");
}

TEST(BuildPlan, ItemsCopyTheirFindingAndGetFreshIds) {
  ScanReport report{
      .scanId = "scan-2",
      .findings = {finding("dist", ActionKind::quarantine, RiskLevel::safe, 300),
                   finding("cache", ActionKind::quarantine, RiskLevel::archive, 200)}};
  // Clearing both texts shows how the explanation is built: reason, one space, then impact, so two
  // empty parts still leave a single space.
  report.findings[1].reason.clear();
  report.findings[1].impact.clear();
  const Plan first = build_plan(report, AppSettings{});
  const Plan second = build_plan(report, AppSettings{});
  ASSERT_EQ(first.items.size(), 2U);
  const PlanItem& item = first.items[0];
  EXPECT_EQ(item.name, "dist");
  EXPECT_EQ(item.path, "/p/dist");
  EXPECT_EQ(item.expectedBytes, 300U);
  EXPECT_EQ(item.explanation, "Why. What.");
  EXPECT_EQ(first.items[1].explanation, " ");
  EXPECT_EQ(first.totalRecoverableBytes, 500U);
  EXPECT_EQ(first.safeItemCount, 2U);

  // Two builds of one report differ in plan and item ids but keep the same findingId links. No
  // item id equals its finding's id.
  EXPECT_NE(first.id, second.id);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(first.items[i].id, second.items[i].id);
    EXPECT_NE(first.items[i].id, first.items[i].findingId);
    EXPECT_EQ(first.items[i].findingId, second.items[i].findingId);
  }
  const Plan empty = build_plan(ScanReport{.scanId = "scan-3"}, AppSettings{});
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.reportId, "scan-3");
  // Even an empty plan gets a 36-character id.
  EXPECT_EQ(empty.id.size(), 36U);
}

TEST(CollectItemIds, TakesTheQuarantineItemsInPlanOrder) {
  const std::vector<PlanItem> items = {
      {.id = "build", .action = ActionKind::quarantine},
      {.id = "docker", .action = ActionKind::guided_cleanup},
      {.id = "vm", .action = ActionKind::analyze_only},
      {.id = "cache", .action = ActionKind::quarantine},
  };
  // Only quarantine items are taken, in plan order; guided and analyze-only items are left out.
  EXPECT_EQ(collect_item_ids(items), (std::vector<std::string>{"build", "cache"}));
}

TEST(PermissionStatus, AllFlagsTrueAndTheThreeNotesInTheLanguage) {
  // The unknown code xx gets the same notes as en, while hi gets its own, as the two comparisons
  // after the loop show.
  for (const char* language : {"hi", "en", "xx"}) {
    SCOPED_TRACE(language);
    const PermissionStatus status = permission_status(language);
    EXPECT_TRUE(status.standardGranted);
    EXPECT_TRUE(status.elevatedAvailable);
    EXPECT_TRUE(status.adminAvailable);
    EXPECT_EQ(status.notes, (std::vector<std::string>{
                                std::string(translate(language, "permissions.note.standard")),
                                std::string(translate(language, "permissions.note.guided")),
                                std::string(translate(language, "permissions.note.admin"))}));
  }
  EXPECT_EQ(permission_status("xx").notes, permission_status("en").notes);
  EXPECT_NE(permission_status("hi").notes, permission_status("en").notes);
}

}  // namespace
}  // namespace vantrel
