#include "vantrel/host/commands.hpp"

#include <algorithm>
#include <tuple>

#include "vantrel/core/json_write.hpp"
#include "vantrel/core/plan.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/scanner.hpp"
#include "vantrel/core/targets.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/llm/rewrite.hpp"

namespace vantrel {

namespace {

tl::unexpected<error> pass_on(error e) {
  return tl::make_unexpected(std::move(e));
}

// The store keeps byte counts as signed 64-bit integers, bit for bit.
std::int64_t stored_bytes(std::uint64_t bytes) {
  return static_cast<std::int64_t>(bytes);
}

// Writes the run, then each recovery item in order, then the usage event.
// Returns how many recovery items were stored, and the first failure.
std::pair<std::size_t, std::optional<error>> store_execution(const Store& store,
                                                             const ExecutionResult& result) {
  if (auto saved = store.save_run(result.run); !saved) return {0, saved.error()};
  std::size_t stored = 0;
  for (const auto& item : result.recovery) {
    if (auto upserted = store.upsert_recovery_item(item); !upserted) {
      return {stored, upserted.error()};
    }
    ++stored;
  }
  if (auto recorded =
          store.record_usage_event("plan_executed", stored_bytes(result.run.reclaimedBytes));
      !recorded) {
    return {stored, recorded.error()};
  }
  return {stored, std::nullopt};
}

// A moved item whose recovery item could not be stored would be lost to the
// recovery screen, so it goes back where it came from. The answer says what
// happened, after the store's own message.
//
// The moves are undone last first. A plan from the page may hold an item
// inside another one; moving the inner one back first would recreate its
// parent folders at the outer one's place and leave the outer one stranded.
std::string move_back_unrecorded(const std::vector<RecoveryItem>& unrecorded, std::string message,
                                 std::string_view language) {
  std::size_t moved_back = 0;
  std::vector<std::string> left;
  for (auto item = unrecorded.rbegin(); item != unrecorded.rend(); ++item) {
    if (restore_item(*item, language)) {
      ++moved_back;
    } else {
      left.push_back(item->quarantinePath);
    }
  }
  std::reverse(left.begin(), left.end());  // named in plan order
  if (moved_back > 0) {
    message +=
        ". " + std::to_string(moved_back)
        + " moved item(s) could not be recorded and were moved back to their original places";
  }
  if (!left.empty()) {
    message += ". " + std::to_string(left.size())
               + " item(s) could not be recorded nor moved back and remain in quarantine:";
    for (const auto& path : left) message += " " + path;
  }
  return message;
}

}  // namespace

std::string ScanResponse::to_json() const {
  std::string out;
  out.reserve(128);
  json::object_writer(out).field("report", report).field("plan", plan).close();
  return out;
}

std::string BootstrapPayload::to_json() const {
  std::string out;
  out.reserve(128);
  json::object_writer(out)
      .field("targets", targets)
      .field("history", history)
      .field("recovery", recovery)
      .field("permissions", permissions)
      .field("settings", settings)
      .field("llm", llm)
      .close();
  return out;
}

const RecoveryItem* find_recovery_item(const std::vector<RecoveryItem>& items,
                                       std::string_view id) {
  for (const auto& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

result<ScanResponse> run_scan(AppState& state, const host_services& services, ScanMode mode) {
  auto settings = state.settings.copy();
  if (!settings) return pass_on(settings.error());

  const bool demo = mode == ScanMode::demo;
  ScanReport report = scan(ScanRequest{.language = settings->language,
                                       .paths = std::nullopt,
                                       .maxDepth = 8 + 2 * static_cast<std::uint64_t>(mode),
                                       .demo = demo});

  // A failed rewrite keeps the rule-based texts; the user learns of it from
  // the report's warnings, and the reason itself goes nowhere.
  if (!rewrite_findings(report, settings->language, services.llm)) {
    report.warnings.emplace_back(translate(settings->language, "scan.warning.llmUnavailable"));
  }

  if (auto recorded =
          state.store.record_usage_event("scan_completed", stored_bytes(report.reclaimableBytes));
      !recorded) {
    return pass_on(recorded.error());
  }

  Plan plan = build_plan(report, *settings);
  return ScanResponse{.report = std::move(report), .plan = std::move(plan)};
}

result<ExecutionResult> execute_plan(AppState& state, const Plan& plan,
                                     std::optional<std::vector<std::string>> selected_item_ids) {
  auto copied = state.settings.with([](const AppSettings& s) {
    return std::tuple{s.preferDemoData, s.quarantineRetentionDays, s.language};
  });
  if (!copied) return pass_on(copied.error());
  const auto& [prefer_demo, retention_days, language] = *copied;

  auto executed = execute_cleanup_plan(plan, prefer_demo ? ScanMode::demo : ScanMode::focused,
                                       retention_days, std::move(selected_item_ids), language);
  if (!executed) return pass_on(executed.error());

  auto [stored, failure] = store_execution(state.store, *executed);
  if (failure) {
    const std::vector<RecoveryItem> unrecorded(
        executed->recovery.begin() + static_cast<std::ptrdiff_t>(stored), executed->recovery.end());
    return fail(move_back_unrecorded(unrecorded, std::move(failure->message), language));
  }
  return std::move(*executed);
}

result<RecoveryItem> restore_recovery_item(AppState& state, const std::string& id) {
  auto items = state.store.list_recovery_items();
  if (!items) return pass_on(items.error());

  const RecoveryItem* item = find_recovery_item(*items, id);
  if (item == nullptr) {
    auto language = state.settings.with([](const AppSettings& s) { return s.language; });
    return fail(std::string(
        translate(language ? *language : std::string("en"), "recovery.error.notFound")));
  }

  auto language = state.settings.with([](const AppSettings& s) { return s.language; });
  if (!language) return pass_on(language.error());

  auto restored = restore_item(*item, *language);
  if (!restored) return pass_on(restored.error());
  if (auto upserted = state.store.upsert_recovery_item(*restored); !upserted) {
    return pass_on(upserted.error());
  }
  if (auto recorded =
          state.store.record_usage_event("recovery_restored", stored_bytes(restored->sizeBytes));
      !recorded) {
    return pass_on(recorded.error());
  }
  return std::move(*restored);
}

result<UsageStats> usage_stats(const AppState& state) {
  return state.store.usage_stats();
}

result<AppSettings> update_settings(AppState& state, const AppSettings& settings) {
  if (auto saved = state.store.save_settings(settings); !saved) return pass_on(saved.error());
  auto replaced = state.settings.with([&](AppSettings& current) { current = settings; });
  if (!replaced) return pass_on(replaced.error());
  return settings;
}

result<BootstrapPayload> bootstrap_payload(AppState& state, const host_services& services) {
  auto settings = state.settings.copy();
  if (!settings) return pass_on(settings.error());
  auto history = state.store.list_runs();
  if (!history) return pass_on(history.error());
  auto recovery = state.store.list_recovery_items();
  if (!recovery) return pass_on(recovery.error());
  return BootstrapPayload{
      .targets = default_targets(settings->preferDemoData, settings->language),
      .history = std::move(*history),
      .recovery = std::move(*recovery),
      .permissions = permission_status(settings->language),
      .settings = *settings,
      .llm = llm_provider_info(settings->language, services.llm),
  };
}

result<UpdateInfo> check_for_updates(AppState& state, const host_services& services) {
  auto language = state.settings.with([](const AppSettings& s) { return s.language; });
  if (!language) return pass_on(language.error());
  return check_for_updates(*language, services.releases);
}

}  // namespace vantrel
