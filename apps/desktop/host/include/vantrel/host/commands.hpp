#pragma once

// The seven commands that the front end invokes. Each copies what it needs
// out of the settings under the lock, releases it, and only then does its
// store, scan, file or network work.

#include <optional>
#include <string>
#include <vector>

#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/host/app_state.hpp"
#include "vantrel/host/update_check.hpp"
#include "vantrel/llm/exchange.hpp"
#include "vantrel/store/usage_stats.hpp"

namespace vantrel {

struct ScanResponse {
  ScanReport report;
  Plan plan;

  std::string to_json() const;
};

struct BootstrapPayload {
  std::vector<ScanTarget> targets;
  std::vector<ExecutionRun> history;
  std::vector<RecoveryItem> recovery;
  PermissionStatus permissions;
  AppSettings settings;
  LlmProviderInfo llm;

  std::string to_json() const;
};

result<ScanResponse> run_scan(AppState& state, const host_services& services, ScanMode mode);

result<ExecutionResult> execute_plan(AppState& state, const Plan& plan,
                                     std::optional<std::vector<std::string>> selected_item_ids);

result<RecoveryItem> restore_recovery_item(AppState& state, const std::string& id);

result<UsageStats> usage_stats(const AppState& state);

result<AppSettings> update_settings(AppState& state, const AppSettings& settings);

result<BootstrapPayload> bootstrap_payload(AppState& state, const host_services& services);

result<UpdateInfo> check_for_updates(AppState& state, const host_services& services);

}  // namespace vantrel
