/*
 * Implements the seven commands that the dispatcher calls. Each command takes what it needs from
 * the settings through the poisonable lock, either as a full copy, a tuple or the language alone,
 * and the lock is released before any scan, move, store write or network request starts. The two
 * commands that move files, execute_plan and restore_recovery_item, open an intent_journal and
 * remove it only once the store and the disk agree; otherwise the journal stays for the next start
 * to settle. Usage events go through record_usage with std::cerr, and its outcome is never checked
 * here, so a failed event does not fail the command.
 */
#include "vantrel/host/commands.hpp"

#include <iostream>
#include <tuple>

#include "movable_paths.hpp"
#include "recovery.hpp"
#include "usage_event.hpp"
#include "vantrel/core/intent_journal.hpp"
#include "vantrel/core/json_write.hpp"
#include "vantrel/core/plan.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/scanner.hpp"
#include "vantrel/core/targets.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/llm/rewrite.hpp"

namespace vantrel {

namespace {

// Forwards an error that was already produced elsewhere, so that a function returning a different
// result<T> can pass it up unchanged.
tl::unexpected<error> pass_on(error e) {
  return tl::make_unexpected(std::move(e));
}

// How far storing an execution got: the run's row, then each recovery item
// in order.
struct stored_execution {
  // Set once save_run has succeeded; when it stays false, no recovery item was attempted.
  bool run = false;
  // Counts the items upserted, front to back, so the first `items` entries of result.recovery are
  // exactly the recorded ones.
  std::size_t items = 0;
  // The first store error; when empty, the run and every item were stored.
  std::optional<error> failure;
};

// Stops at the first failure. If the run row fails, run is false and items is 0; if the third item
// fails, run is true and items is 2.
stored_execution store_execution(const Store& store, const ExecutionResult& result) {
  stored_execution stored;
  if (auto saved = store.save_run(result.run); !saved) {
    stored.failure = saved.error();
    return stored;
  }
  stored.run = true;
  // The order matters: execute_plan splits result.recovery at `items`, which holds only because
  // items are stored in sequence and counting stops at the first failure.
  for (const auto& item : result.recovery) {
    if (auto upserted = store.upsert_recovery_item(item); !upserted) {
      stored.failure = upserted.error();
      return stored;
    }
    ++stored.items;
  }
  return stored;
}

// The answer when moved items could not all be recorded: the store's own
// message, then what became of them and of the stored run.
std::string unrecorded_answer(std::string message, const settled_run& settled,
                              const std::optional<ExecutionRun>& stored_row) {
  // Each clause is added after ". " so that the result reads as one message. For example, "disk
  // full" with moved_back 2 becomes "disk full. 2 moved item(s) could not be recorded and were
  // moved back to their original places".
  if (settled.moved_back > 0) {
    message +=
        ". " + std::to_string(settled.moved_back)
        + " moved item(s) could not be recorded and were moved back to their original places";
  }
  if (settled.recorded > 0) {
    message += ". " + std::to_string(settled.recorded)
               + " moved item(s) could not be moved back, their places being taken, and were "
                 "recorded in quarantine";
  }
  if (!settled.left.empty()) {
    message += ". " + std::to_string(settled.left.size())
               + " item(s) could not be recorded nor moved back and remain in quarantine:";
    // Each remaining path is added after a space, so the user can find these items by hand.
    for (const auto& path : settled.left) message += " " + path;
  }
  // Added only when a run row was saved and settle_run reports that the row could not be
  // corrected, because only then does a stored count differ from what happened.
  if (settled.row_failure && stored_row) {
    message += ". The stored run still counts " + std::to_string(stored_row->itemCount)
               + " moved item(s) and could not be corrected";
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

// Reads a full copy of the settings, because build_plan takes all of them and the copy frees the
// lock before the scan.
result<ScanResponse> run_scan(AppState& state, const host_services& services, ScanMode mode) {
  auto settings = state.settings.copy();
  if (!settings) return pass_on(settings.error());

  const bool demo = mode == ScanMode::demo;
  // The depth grows by two for each step of the mode's underlying value: a mode whose value is 0
  // scans 8 levels, and one whose value is 1 scans 10.
  ScanReport report = scan(ScanRequest{.language = settings->language,
                                       .paths = std::nullopt,
                                       .maxDepth = 8 + 2 * static_cast<std::uint64_t>(mode),
                                       .demo = demo});

  // A failed rewrite keeps the rule-based texts; the user learns of it from
  // the report's warnings, and the reason itself goes nowhere.
  if (!rewrite_findings(report, settings->language, services.llm)) {
    report.warnings.emplace_back(translate(settings->language, "scan.warning.llmUnavailable"));
  }

  // Recorded after the rewrite, so a scan whose rewrite failed still counts as completed, together
  // with its reclaimable bytes.
  record_usage(state.store, "scan_completed", report.reclaimableBytes, std::cerr);

  Plan plan = build_plan(report, *settings);
  return ScanResponse{.report = std::move(report), .plan = std::move(plan)};
}

result<ExecutionResult> execute_plan(AppState& state, const Plan& plan,
                                     std::optional<std::vector<std::string>> selected_item_ids) {
  // The three fields are taken in one locked call, so they come from the same settings value even
  // if update_settings replaces it between commands.
  auto copied = state.settings.with([](const AppSettings& s) {
    return std::tuple{s.preferDemoData, s.quarantineRetentionDays, s.language};
  });
  if (!copied) return pass_on(copied.error());
  const auto& [prefer_demo, retention_days, language] = *copied;

  // The page could send any path: only what a scan could have found moves.
  const movable_paths movable(language, *state.store.data);
  // The refusal callback captures `movable` by reference; this is valid only because `movable` is
  // a local that outlives execute_cleanup_plan.
  const move_limits limits{.roots = movable.roots(),
                           .refusal = [&](std::string_view path) { return movable.refusal(path); }};
  intent_journal journal;
  auto executed = execute_cleanup_plan(plan, prefer_demo ? ScanMode::demo : ScanMode::focused,
                                       retention_days, std::move(selected_item_ids), language,
                                       *state.store.data, limits, journal);
  if (!executed) return pass_on(executed.error());

  // The run row and the items are stored only after the moves, so a store failure here leaves
  // files in quarantine without their records.
  const stored_execution stored = store_execution(state.store, *executed);
  if (!stored.failure) {
    record_usage(state.store, "plan_executed", executed->run.reclaimedBytes, std::cerr);
    (void)journal.remove();
    // When every selected item was skipped, the run's folder holds nothing.
    remove_run_folder_if_empty(*state.store.data, executed->run.id, std::cerr);
    return std::move(*executed);
  }
  // Moved items without a record would be lost to the recovery screen.
  const auto split = executed->recovery.begin() + static_cast<std::ptrdiff_t>(stored.items);
  const std::vector<RecoveryItem> recorded(executed->recovery.begin(), split);
  const std::vector<RecoveryItem> unrecorded(split, executed->recovery.end());
  // Tells settle_run whether a run row exists in the store that it may need to correct.
  const std::optional<ExecutionRun> stored_row =
      stored.run ? std::optional(executed->run) : std::nullopt;
  const settled_run settled = settle_run(state.store, executed->run, recorded, unrecorded,
                                         stored_row, language, movable.roots());
  // Whatever is still unsettled, the journal keeps for the next start.
  if (settled.done()) {
    (void)journal.remove();
    remove_run_folder_if_empty(*state.store.data, executed->run.id, std::cerr);
  }
  // Even when everything settled, the command fails, and the message starts with the first store
  // error.
  return fail(unrecorded_answer(stored.failure->message, settled, stored_row));
}

result<RecoveryItem> restore_recovery_item(AppState& state, const std::string& id) {
  auto found = state.store.find_recovery_item(id);
  if (!found) return pass_on(found.error());
  // A missing id is reported in the user's language, falling back to "en" when the lock is
  // poisoned, rather than with the poison message.
  if (!*found) {
    auto language = state.settings.with([](const AppSettings& s) { return s.language; });
    return fail(std::string(
        translate(language ? *language : std::string("en"), "recovery.error.notFound")));
  }
  const RecoveryItem& item = **found;

  auto language = state.settings.with([](const AppSettings& s) { return s.language; });
  if (!language) return pass_on(language.error());

  const movable_paths movable(*language, *state.store.data);
  intent_journal journal;
  auto restored = restore_item(item, *language, movable.roots(), *state.store.data, journal);
  if (!restored) return pass_on(restored.error());
  // The disk changed before the record was written, so a failure here must be reconciled on disk
  // before the command answers.
  if (auto upserted = state.store.upsert_recovery_item(*restored); !upserted) {
    // The record still says the item is in quarantine, so it goes back there:
    // record and disk agree, and a retry can succeed.
    if (!return_to_quarantine(item, movable.roots(), *state.store.data)) {
      (void)journal.remove();
      // When the item cannot go back to quarantine either, the journal is removed and only the
      // store's error is reported.
      return pass_on(upserted.error());
    }
    // It stays back at its place, and the journal with it: the next start
    // marks its record restored.
    return fail(upserted.error().message
                + ". The item is back at its original place, and its record will say so after "
                  "the next start");
  }
  (void)journal.remove();
  // Counted only after the record says the item was restored.
  record_usage(state.store, "recovery_restored", restored->sizeBytes, std::cerr);
  return std::move(*restored);
}

// Reads only the store, so it never takes the settings lock.
result<UsageStats> usage_stats(const AppState& state) {
  return state.store.usage_stats();
}

result<AppSettings> update_settings(AppState& state, const AppSettings& settings) {
  // Stored first: if the save fails, the settings in memory stay as they were. A poisoned lock
  // after a successful save leaves the new settings stored but not in memory, and the command
  // answers with the poison message.
  if (auto saved = state.store.save_settings(settings); !saved) return pass_on(saved.error());
  auto replaced = state.settings.with([&](AppSettings& current) { current = settings; });
  if (!replaced) return pass_on(replaced.error());
  return settings;
}

result<BootstrapPayload> bootstrap_payload(AppState& state, const host_services& services) {
  // One copy feeds the targets, the permissions, the LLM info and the settings field, so they all
  // reflect the same settings. Any store failure below fails the whole payload.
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

// Only the language is taken under the lock; where the release service is reached comes from
// `services`.
result<UpdateInfo> check_for_updates(AppState& state, const host_services& services) {
  auto language = state.settings.with([](const AppSettings& s) { return s.language; });
  if (!language) return pass_on(language.error());
  return check_for_updates(*language, services.releases);
}

}  // namespace vantrel
