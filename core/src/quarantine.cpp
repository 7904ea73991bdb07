#include "vantrel/core/quarantine.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/datetime.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/plan.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/core/uuid.hpp"

namespace vantrel {
namespace {

bool has_metadata(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Restore asks whether an entry is there at all, a dangling link included.
bool entry_present(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string text_of(const std::filesystem::path& path) {
  return path_text(path.native());
}

// The rename into quarantine happens before an item's expiry is read, so the
// retention is checked first, with a day to spare for the clock moving on.
result<void> check_retention(std::uint32_t retention_days) {
  if (add_days(utc_now(), std::uint64_t{retention_days} + 1)) return {};
  return fail("A quarantine retention of " + std::to_string(retention_days)
              + " days ends beyond the latest date that can be recorded; nothing was moved.");
}

std::string summary_text(std::string_view language, std::uint64_t moved) {
  if (moved == 0) return std::string(translate(language, "execution.noneMoved"));
  const std::string count = std::to_string(moved);
  return translate_with(language, "execution.moved", {{"count", count}});
}

}  // namespace

std::filesystem::path quarantine_root() {
  return data_folder() / "quarantine";
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  return {errno, std::generic_category()};
}

result<ExecutionResult> execute_cleanup_plan(const Plan& plan, ScanMode mode,
                                             std::uint32_t retention_days,
                                             std::optional<std::vector<std::string>> selected_ids,
                                             std::string_view language,
                                             const rename_function& rename) {
  ExecutionResult outcome;
  outcome.run.id = new_uuid_v4();
  outcome.run.planId = plan.id;
  outcome.run.mode = mode;
  outcome.run.executedAt = utc_now();

  const std::vector<std::string> selection =
      selected_ids ? std::move(*selected_ids) : collect_item_ids(plan.items);
  const std::unordered_set<std::string> selected(selection.begin(), selection.end());

  if (auto checked = check_retention(retention_days); !checked) {
    return tl::make_unexpected(checked.error());
  }
  const std::filesystem::path run_folder = quarantine_root() / outcome.run.id;
  std::error_code ec;
  std::filesystem::create_directories(run_folder, ec);
  if (ec) return fail(ec.message());

  for (const PlanItem& item : plan.items) {
    if (!selected.contains(item.id)) continue;
    const std::filesystem::path source(item.path);
    // The id names the entry inside the run folder. The plan comes back from
    // the page, so an id that would name another folder is refused.
    const bool id_is_one_name =
        !item.id.empty() && item.id.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
    if (item.action != ActionKind::quarantine || !id_is_one_name || !has_metadata(source)) {
      outcome.skipped.push_back(item.path);
      continue;
    }
    const auto name = last_component(item.path);
    const std::filesystem::path place =
        run_folder / (item.id + "-" + (name ? path_text(*name) : std::string("item")));
    std::filesystem::create_directories(place.parent_path(), ec);
    if (ec || rename(source, place)) {
      // It stays where it was; what moved before keeps its recovery item.
      outcome.skipped.push_back(item.path);
      continue;
    }
    const date_time moved_at = utc_now();
    // check_retention left a day of room, so this holds in practice; the
    // item has moved, so its record must exist whatever the clock did.
    const date_time expires =
        add_days(utc_now(), retention_days).value_or(max_supported_date_time());
    outcome.run.reclaimedBytes += item.expectedBytes;
    ++outcome.run.itemCount;
    outcome.recovery.push_back(RecoveryItem{.id = new_uuid_v4(),
                                            .sourceRunId = outcome.run.id,
                                            .displayName = item.name,
                                            .originalPath = item.path,
                                            .quarantinePath = text_of(place),
                                            .sizeBytes = item.expectedBytes,
                                            .deletedAt = moved_at,
                                            .expiresAt = expires,
                                            .restoredAt = std::nullopt,
                                            .restorable = true});
  }
  outcome.run.summary = summary_text(language, outcome.run.itemCount);
  return outcome;
}

result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  const rename_function& rename) {
  if (item.restoredAt) {
    return fail(std::string(translate(language, "recovery.error.alreadyRestored")));
  }
  const std::filesystem::path source(item.quarantinePath);
  const std::filesystem::path destination(item.originalPath);
  if (!entry_present(source)) {
    return fail(std::string(translate(language, "recovery.error.sourceMissing")));
  }
  if (entry_present(destination)) {
    return fail(std::string(translate(language, "recovery.error.destinationExists")));
  }
  // The parent by name: std::filesystem would call "a/b" the parent of "a/b/".
  const std::filesystem::path parent(std::string(parent_path(item.originalPath)));
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return fail(ec.message());
  if (auto moved = rename(source, destination)) return fail(moved.message());
  RecoveryItem restored = item;
  restored.restoredAt = utc_now();
  return restored;
}

}  // namespace vantrel
