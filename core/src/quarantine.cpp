#include "vantrel/core/quarantine.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/datetime.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/plan.hpp"
#include "vantrel/core/run_folders.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/core/uuid.hpp"

namespace vantrel {
namespace {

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

std::string os_message(int code) {
  return std::generic_category().message(code);
}

// Why a selected item is not even announced in the journal; empty when it
// may move.
std::string refusal(const PlanItem& item, const move_limits& limits) {
  if (item.action != ActionKind::quarantine) return "Not a quarantine item";
  // The id names the entry inside the run folder. The plan comes back from
  // the page, so an id that would name another folder is refused.
  if (item.id.empty() || item.id.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return "The item's id cannot name an entry of the quarantine";
  }
  if (!is_system_path(item.path)) return "The path holds a NUL character";
  if (may_name_another_entry(item.path)) {
    return "The path text holds U+FFFD, which stands for bytes that are not UTF-8, so it may name "
           "another entry";
  }
  if (!anchor_below(item.path, limits.roots)) return std::string(outside_walked_folders);
  if (limits.refusal) return limits.refusal(item.path);
  return {};
}

// A selected item on its way into the run folder: its recovery item as the
// journal announces it, or the reason it is skipped before anything moves.
struct planned_move {
  const PlanItem* item;
  std::optional<RecoveryItem> recovery;
  std::string entry;  // its name in the run folder
  std::string refused;
};

// Whether anything, a dangling link included, is at `name` in `folder`; an
// error when it cannot be told.
presence entry_in(const folder_handle& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return tl::make_unexpected(std::error_code(errno, std::generic_category()));
}

// A folder that is gone holds no entry any more.
bool gone(const std::error_code& code) {
  return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory;
}

// Whether `place`'s entry is there, reached through folder handles as the
// moves reach it, so that a path of any length is told.
presence present_at(const std::optional<anchored_path>& place) {
  if (!place) return tl::make_unexpected(std::make_error_code(std::errc::invalid_argument));
  auto folder = open_parent(*place, false);
  if (!folder) {
    if (gone(folder.error())) return false;
    return tl::make_unexpected(folder.error());
  }
  return entry_in(*folder, place->name());
}

// A quarantined entry as its record names it: <data folder>/quarantine/<run>/<entry>.
struct quarantined_entry {
  std::string run;
  std::string name;
};

// The run folder and entry name that `path` ends with; absent when its
// folder above them is not named "quarantine". The data folder that the text
// begins with is not looked at: the records live in the data folder beside
// the quarantine, so an item of a recorded run lies in today's quarantine,
// wherever the data folder was when it moved. Taking it from the place that
// the old text names would take whatever stands there now, maybe another
// user's file, while the item itself stays behind.
std::optional<quarantined_entry> quarantined_entry_of(std::string_view path) {
  const auto name = last_component(path);
  const auto run = last_component(parent_path(path));
  const auto quarantine = last_component(parent_path(parent_path(path)));
  if (!name || !run || quarantine != quarantine_name) return std::nullopt;
  return quarantined_entry{.run = std::string(*run), .name = std::string(*name)};
}

// A run folder of today's quarantine, reached as runs reach it, through no
// link: the folder the failure is about comes with it.
struct unreached {
  std::error_code code;
  std::filesystem::path folder;
  std::optional<uid_t> owner;  // of a run folder that is not the user's
};
using opened_run_folder = tl::expected<folder_handle, unreached>;

// Only a run folder of the user's own: another user's, in a quarantine that
// an older build left open to everyone, could hold any file of theirs under
// the item's name.
opened_run_folder open_run_folder(const data_folder_handle& data, const quarantined_entry& entry) {
  auto root = open_quarantine_root(data, false);
  if (!root) return tl::make_unexpected(unreached{root.error(), quarantine_root(data), {}});
  const std::string names[] = {entry.run};
  auto run = open_below(root->folder, names, false);
  if (!run) return tl::make_unexpected(unreached{run.error(), root->path / entry.run, {}});
  struct stat st {};
  if (::fstat(run->fd(), &st) != 0) {
    return tl::make_unexpected(
        unreached{std::error_code(errno, std::generic_category()), root->path / entry.run, {}});
  }
  if (st.st_uid != ::geteuid()) {
    return tl::make_unexpected(unreached{std::make_error_code(std::errc::permission_denied),
                                         root->path / entry.run, st.st_uid});
  }
  return std::move(*run);
}

// Why the quarantined entry cannot be taken, where its folder is there.
std::string unreachable(const unreached& failure) {
  const std::string folder = path_text(failure.folder.native());
  if (failure.owner) {
    return folder + " is a folder " + not_the_runners(*failure.owner)
           + ", so the restore takes nothing from it; nothing was moved.";
  }
  if (failure.code == std::errc::too_many_symbolic_link_levels) {
    return folder
           + " is a symbolic link, and a restore takes its item only from the quarantine's own "
             "folders; nothing was moved.";
  }
  return folder + " cannot be opened (" + failure.code.message()
         + "), so the item stays in quarantine; nothing was moved.";
}

// `name` in `at`, through no link; with `create`, made where it is missing,
// open to its owner alone whatever the umask: the program's folders hold
// every original and quarantined path, and a lock that others could hold.
opened_folder open_own_folder(const folder_handle& at, const std::string& name, bool create) {
  if (create && ::mkdirat(at.fd(), name.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return tl::make_unexpected(std::error_code(errno, std::generic_category()));
  }
  const std::string names[] = {name};
  return open_below(at, names, false);
}

tl::unexpected<error> io_failure(const std::error_code& code) {
  return fail(code.message());
}

result<RecoveryItem> restore(const RecoveryItem& item, std::string_view language,
                             std::span<const std::string> roots, const data_folder_handle& data,
                             intent_journal* journal, const rename_function& rename) {
  if (item.restoredAt) {
    return fail(std::string(translate(language, "recovery.error.alreadyRestored")));
  }
  if (!is_system_path(item.quarantinePath) || !is_system_path(item.originalPath)) {
    return fail(
        "A path of this recovery item holds a NUL character and would name another entry; "
        "nothing was moved.");
  }
  const auto source = quarantined_entry_of(item.quarantinePath);
  if (!source) {
    return fail(item.quarantinePath
                + " is not an entry of a run folder in the quarantine, so the restore takes "
                  "nothing from there; nothing was moved.");
  }
  const auto destination = anchor_for_restore(item.originalPath, roots);
  if (!destination) return io_failure(std::make_error_code(std::errc::invalid_argument));

  // The quarantined entry, from the run folder of today's quarantine: a way
  // that is gone means the entry is.
  auto source_folder = open_run_folder(data, *source);
  struct stat st {};
  if (!source_folder && !gone(source_folder.error().code)) {
    return fail(unreachable(source_folder.error()));
  }
  if (!source_folder
      || ::fstatat(source_folder->fd(), source->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(std::string(translate(language, "recovery.error.sourceMissing")));
  }
  // The original place counts as taken when its entry is there; a folder
  // missing on the way is made below, a link on it refuses the move there.
  if (auto above = open_parent(*destination, false);
      above && ::fstatat(above->fd(), destination->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail(std::string(translate(language, "recovery.error.destinationExists")));
  }
  RecoveryItem restored = item;
  if (journal != nullptr) {
    restored.restoredAt = utc_now();
    auto written = write_restore_intent(data, restored);
    if (!written) return tl::make_unexpected(written.error());
    *journal = std::move(*written);
  }
  // Nothing moved: the journal has nothing to tell.
  auto unmoved = [&](std::string message) {
    if (journal != nullptr) (void)journal->remove();
    return fail(std::move(message));
  };
  std::optional<foreign_entry> refused;
  auto destination_folder = open_parent(*destination, true, &refused);
  if (!destination_folder) {
    return unmoved(way_failure(*destination, destination_folder.error(), refused));
  }
  if (auto moved = rename(source_folder->fd(), source->name, destination_folder->fd(),
                          destination->name())) {
    return unmoved(moved.message());
  }
  if (journal == nullptr) restored.restoredAt = utc_now();
  return restored;
}

}  // namespace

presence in_quarantine(const RecoveryItem& item, const data_folder_handle& data) {
  const auto entry = quarantined_entry_of(item.quarantinePath);
  if (!entry) return tl::make_unexpected(std::make_error_code(std::errc::invalid_argument));
  const auto run = open_run_folder(data, *entry);
  if (!run) {
    if (gone(run.error().code)) return false;
    return tl::make_unexpected(run.error().code);
  }
  return entry_in(*run, entry->name);
}

presence at_original_place(const RecoveryItem& item, std::span<const std::string> roots) {
  return present_at(anchor_for_restore(item.originalPath, roots));
}

std::filesystem::path quarantine_root(const data_folder_handle& data) {
  return data.path() / quarantine_name;
}

opened_quarantine open_quarantine_root(const data_folder_handle& data, bool create) {
  auto root = open_own_folder(data.folder(), std::string(quarantine_name), create);
  if (!root) return tl::make_unexpected(root.error());
  return quarantine_folder{.folder = std::move(*root), .path = quarantine_root(data)};
}

std::error_code rename_no_replace(int from_folder, const std::string& from_name, int to_folder,
                                  const std::string& to_name) {
  if (::renameat2(from_folder, from_name.c_str(), to_folder, to_name.c_str(), RENAME_NOREPLACE)
      == 0) {
    return {};
  }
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
                                             std::string_view language,
                                             const data_folder_handle& data,
                                             const move_limits& limits, intent_journal& journal,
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
  // The data folder is the one the start judged; the quarantine and run
  // folders below it are reached without following a link, and stay open for
  // the moves.
  const std::filesystem::path run_folder = quarantine_root(data) / outcome.run.id;
  auto quarantine = open_quarantine_root(data, true);
  if (!quarantine) {
    const anchored_path way{.anchor = data.path().native(),
                            .below = {std::string(quarantine_name)}};
    return fail(way_failure(way, quarantine.error()));
  }
  const auto lease = quarantine_lock::shared(quarantine->folder);
  if (!lease) {
    return fail("The quarantine folder " + text_of(quarantine->path)
                + " is held by another program, so the run did not start; nothing was moved.");
  }
  auto run_handle = open_own_folder(quarantine->folder, outcome.run.id, true);
  if (!run_handle) return io_failure(run_handle.error());

  std::vector<planned_move> moves;
  std::vector<RecoveryItem> planned;
  std::unordered_set<std::string> entries;
  for (const PlanItem& item : plan.items) {
    if (!selected.contains(item.id)) continue;
    planned_move move{.item = &item, .recovery = std::nullopt, .entry = {}, .refused = {}};
    move.refused = refusal(item, limits);
    if (move.refused.empty()) {
      const auto name = last_component(item.path);
      const auto entry = entry_name(item.id, name ? path_text(*name) : std::string("item"));
      if (!entry) {
        move.refused = os_message(ENAMETOOLONG);
      } else if (!entries.insert(*entry).second) {
        // A second item of the same id and name would find its place taken;
        // the journal must name each place once.
        move.refused = os_message(EEXIST);
      } else {
        move.entry = *entry;
      }
    }
    if (!move.refused.empty()) {
      moves.push_back(std::move(move));
      continue;
    }
    planned.push_back(RecoveryItem{.id = new_uuid_v4(),
                                   .sourceRunId = outcome.run.id,
                                   .displayName = item.name,
                                   .originalPath = item.path,
                                   .quarantinePath = text_of(run_folder / move.entry),
                                   .sizeBytes = item.expectedBytes,
                                   .deletedAt = outcome.run.executedAt,
                                   .expiresAt = expiry(outcome.run.executedAt, retention_days),
                                   .restoredAt = std::nullopt,
                                   .restorable = true});
    move.recovery = planned.back();
    moves.push_back(std::move(move));
  }
  if (!planned.empty()) {
    auto written = write_run_intent(*run_handle, run_folder, outcome.run, planned);
    if (!written) {
      // Nothing moved and nothing will: the folder made for the run goes. One
      // that stays is removed by a later start.
      (void)remove_empty_run_folder(data, outcome.run.id);
      return tl::make_unexpected(written.error());
    }
    journal = std::move(*written);
  }

  auto skip = [&](const PlanItem& item, std::string cause) {
    outcome.skipped.push_back(item.path);
    outcome.skippedCauses.push_back(std::move(cause));
  };
  for (const auto& move : moves) {
    const PlanItem& item = *move.item;
    if (!move.recovery) {
      skip(item, move.refused);
      continue;
    }
    // The way is checked now, not when the run began: a folder on it that
    // became a link since stops this item, and it stays where it was.
    const auto place = anchor_below(item.path, limits.roots);
    auto from = open_parent(*place, false);
    if (!from) {
      skip(item, from.error().message());
      continue;
    }
    // Links followed, as for a path that no longer leads anywhere.
    struct stat st {};
    if (::fstatat(from->fd(), place->name().c_str(), &st, 0) != 0) {
      skip(item, os_message(errno));
      continue;
    }
    if (auto failed = rename(from->fd(), place->name(), run_handle->fd(), move.entry)) {
      // It stays where it was; what moved before keeps its recovery item.
      skip(item, failed.message());
      continue;
    }
    RecoveryItem moved = *move.recovery;
    moved.deletedAt = utc_now();
    moved.expiresAt = expiry(utc_now(), retention_days);
    outcome.run.reclaimedBytes += item.expectedBytes;
    ++outcome.run.itemCount;
    outcome.recovery.push_back(std::move(moved));
  }
  outcome.run.summary = run_summary(language, outcome.run.itemCount);
  return outcome;
}

result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  std::span<const std::string> roots,
                                  const data_folder_handle& data, const rename_function& rename) {
  return restore(item, language, roots, data, nullptr, rename);
}

result<RecoveryItem> restore_item(const RecoveryItem& item, std::string_view language,
                                  std::span<const std::string> roots,
                                  const data_folder_handle& data, intent_journal& journal,
                                  const rename_function& rename) {
  return restore(item, language, roots, data, &journal, rename);
}

std::error_code return_to_quarantine(const RecoveryItem& item, std::span<const std::string> roots,
                                     const data_folder_handle& data) {
  const auto place = quarantined_entry_of(item.quarantinePath);
  const auto original = anchor_for_restore(item.originalPath, roots);
  if (!place || !original) return std::make_error_code(std::errc::invalid_argument);
  auto from = open_parent(*original, false);
  if (!from) return from.error();
  auto to = open_run_folder(data, *place);
  if (!to) return to.error().code;
  return rename_no_replace(from->fd(), original->name(), to->fd(), place->name);
}

}  // namespace vantrel
