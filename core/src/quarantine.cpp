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

std::string text_of(const std::filesystem::path& path) {
  return path_text(path.native());
}

// The scanner writes each invalid byte sequence of a path as U+FFFD, so such a
// text may name several entries, or another one than was scanned.
bool may_name_another_entry(std::string_view path) {
  return path.find("\xEF\xBF\xBD") != std::string_view::npos;
}

// The longest start of `text` of at most `bytes` bytes that ends at a
// character boundary.
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// "<id>-<name>". The file systems allow 255 bytes to a name: a longer one
// keeps the id and the hyphen, which make it unique in its run folder, and the
// name is cut, its extension kept where it fits. Absent when the id alone
// leaves no room. The recovery item keeps the original path, so a restore
// puts the full name back.
std::optional<std::string> entry_name(std::string_view id, std::string_view name) {
  constexpr std::size_t name_limit = 255;
  std::string entry = std::string(id) + "-";
  if (entry.size() + name.size() <= name_limit) return entry.append(name);
  if (entry.size() >= name_limit) return std::nullopt;
  const std::size_t room = name_limit - entry.size();
  const auto dot = name.rfind('.');
  std::string_view extension =
      dot != std::string_view::npos && dot > 0 ? name.substr(dot) : std::string_view();
  if (extension.size() >= room) extension = {};
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  entry.append(cut_at_character(stem, room - extension.size())).append(extension);
  return entry;
}

// The rename into quarantine happens before an item's expiry is read, so the
// retention is checked first, with a day to spare for the clock moving on.
result<void> check_retention(std::uint32_t retention_days) {
  if (add_days(utc_now(), std::uint64_t{retention_days} + 1)) return {};
  return fail("A quarantine retention of " + std::to_string(retention_days)
              + " days ends beyond the latest date that can be recorded; nothing was moved.");
}

// check_retention left a day of room, so this holds in practice; an item that
// has moved must have its record whatever the clock did.
date_time expiry(date_time from, std::uint32_t retention_days) {
  return add_days(from, retention_days).value_or(max_supported_date_time());
}

// A selected item on its way into the run folder: its recovery item as the
// journal announces it, or none when it is skipped before anything moves.
struct planned_move {
  const PlanItem* item;
  std::optional<RecoveryItem> recovery;
};

result<RecoveryItem> restore(const RecoveryItem& item, std::string_view language,
                             intent_journal* journal, const rename_function& rename) {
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
  RecoveryItem restored = item;
  if (journal != nullptr) {
    restored.restoredAt = utc_now();
    auto written = write_restore_intent(restored);
    if (!written) return tl::make_unexpected(written.error());
    *journal = std::move(*written);
  }
  // Nothing moved: the journal has nothing to tell.
  auto unmoved = [&](std::string message) {
    if (journal != nullptr) (void)journal->remove();
    return fail(std::move(message));
  };
  // The parent by name: std::filesystem would call "a/b" the parent of "a/b/".
  const std::filesystem::path parent(std::string(parent_path(item.originalPath)));
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return unmoved(ec.message());
  if (auto moved = rename(source, destination)) return unmoved(moved.message());
  if (journal == nullptr) restored.restoredAt = utc_now();
  return restored;
}

}  // namespace

bool entry_present(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::filesystem::path quarantine_root() {
  return data_folder() / "quarantine";
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  return {errno, std::generic_category()};
}

std::string run_summary(std::string_view language, std::uint64_t moved) {
  if (moved == 0) return std::string(translate(language, "execution.noneMoved"));
  const std::string count = std::to_string(moved);
  return translate_with(language, "execution.moved", {{"count", count}});
}

result<ExecutionResult> execute_cleanup_plan(const Plan& plan, ScanMode mode,
                                             std::uint32_t retention_days,
                                             std::optional<std::vector<std::string>> selected_ids,
                                             std::string_view language, intent_journal& journal,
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

  std::vector<planned_move> moves;
  std::vector<RecoveryItem> planned;
  std::unordered_set<std::string> entries;
  for (const PlanItem& item : plan.items) {
    if (!selected.contains(item.id)) continue;
    // The id names the entry inside the run folder. The plan comes back from
    // the page, so an id that would name another folder is refused.
    const bool id_is_one_name =
        !item.id.empty() && item.id.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
    std::optional<std::string> entry;
    if (item.action == ActionKind::quarantine && id_is_one_name
        && !may_name_another_entry(item.path)) {
      const auto name = last_component(item.path);
      entry = entry_name(item.id, name ? path_text(*name) : std::string("item"));
      // A second item of the same id and name would find its place taken;
      // the journal must name each place once.
      if (entry && !entries.insert(*entry).second) entry.reset();
    }
    if (!entry) {
      moves.push_back({&item, std::nullopt});
      continue;
    }
    planned.push_back(RecoveryItem{.id = new_uuid_v4(),
                                   .sourceRunId = outcome.run.id,
                                   .displayName = item.name,
                                   .originalPath = item.path,
                                   .quarantinePath = text_of(run_folder / *entry),
                                   .sizeBytes = item.expectedBytes,
                                   .deletedAt = outcome.run.executedAt,
                                   .expiresAt = expiry(outcome.run.executedAt, retention_days),
                                   .restoredAt = std::nullopt,
                                   .restorable = true});
    moves.push_back({&item, planned.back()});
  }
  if (!planned.empty()) {
    auto written = write_run_intent(run_folder, outcome.run, planned);
    if (!written) return tl::make_unexpected(written.error());
    journal = std::move(*written);
  }

  for (const auto& [item, recovery] : moves) {
    const std::filesystem::path source(item->path);
    if (!recovery || !has_metadata(source)) {
      outcome.skipped.push_back(item->path);
      continue;
    }
    const std::filesystem::path place(recovery->quarantinePath);
    std::filesystem::create_directories(place.parent_path(), ec);
    if (ec || rename(source, place)) {
      // It stays where it was; what moved before keeps its recovery item.
      outcome.skipped.push_back(item->path);
      continue;
    }
    RecoveryItem moved = *recovery;
    moved.deletedAt = utc_now();
    moved.expiresAt = expiry(utc_now(), retention_days);
    outcome.run.reclaimedBytes += item->expectedBytes;
    ++outcome.run.itemCount;
    outcome.recovery.push_back(std::move(moved));
  }
  outcome.run.summary = run_summary(language, outcome.run.itemCount);
  return outcome;
}

result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  const rename_function& rename) {
  return restore(item, language, nullptr, rename);
}

result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  intent_journal& journal, const rename_function& rename) {
  return restore(item, language, &journal, rename);
}

}  // namespace vantrel
