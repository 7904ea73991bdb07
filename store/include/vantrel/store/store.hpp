#pragma once

// The local store: one SQLite file in the data folder holding the settings,
// the executed runs, the recovery items and the usage log. The handle is the
// data folder as opening the store judged it, and the file's path; each
// operation opens its own connection, runs its statements in autocommit mode
// and closes the connection before it returns, so operations may run on any
// thread and SQLite's file locks coordinate them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/store/usage_stats.hpp"

namespace vantrel {

struct Store {
  // The data folder, opened and judged once (open_data_folder); the
  // quarantine is reached from it too.
  std::shared_ptr<const data_folder_handle> data;
  // The path that SQLite is handed: the data folder's way without links,
  // which nobody else can make lead elsewhere, joined with "vantrel.db". A
  // connection that opened any other file than the data folder's own
  // "vantrel.db" is refused before its first statement.
  std::filesystem::path db_path;

  // Opens and judges the data folder (data_folder() by default), creating it
  // with its parents, and the database file, both open to their owner alone,
  // and the tables when missing; an existing database is left as it is.
  static result<Store> open();
  static result<Store> open(const std::filesystem::path& data_folder);

  // The stored settings. Only when no row exists (or its payload is not text)
  // are the defaults stored and returned; a payload that cannot be read fails
  // and is left as it is.
  result<AppSettings> load_settings() const;
  result<void> save_settings(const AppSettings& settings) const;

  // Callers holding unsigned byte counts pass their bits unchanged; the
  // statistics read them back as unsigned.
  result<void> record_usage_event(std::string_view event_type, std::int64_t bytes) const;

  // Insert, or replace the row with the same id.
  result<void> save_run(const ExecutionRun& run) const;
  result<void> upsert_recovery_item(const RecoveryItem& item) const;

  // Newest first: at most 25 runs by executedAt, 100 items by deletedAt, those
  // not yet restored before the restored ones. One unreadable row fails the
  // whole list.
  result<std::vector<ExecutionRun>> list_runs() const;
  result<std::vector<RecoveryItem>> list_recovery_items() const;

  // The row with this id, among all rows; none when there is none.
  result<std::optional<ExecutionRun>> find_run(std::string_view id) const;
  result<std::optional<RecoveryItem>> find_recovery_item(std::string_view id) const;

  result<UsageStats> usage_stats() const;
};

}  // namespace vantrel
