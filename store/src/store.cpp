#include "vantrel/store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "sql.hpp"
#include "sqlite.hpp"
#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/datetime.hpp"
#include "vantrel/core/json_read.hpp"
#include "vantrel/core/quarantine.hpp"

namespace vantrel {

namespace {

using sqlite::pass_on;

// Binds `params` by position. The texts must outlive the statement's steps.
template <typename... Params>
result<void> bind_all(sqlite3_stmt* stmt, const Params&... params) {
  int index = 0;
  result<void> bound;
  // A statement may have no parameter at all.
  [[maybe_unused]] auto bind_next = [&](const auto& param) {
    if (bound) bound = sqlite::bind(stmt, ++index, param);
  };
  (bind_next(params), ...);
  return bound;
}

// One statement that writes: prepared, bound by position, stepped to its end.
// The parameters' texts outlive the step, since they are the caller's.
template <typename... Params>
result<void> write(const Store& store, std::string_view statement, const Params&... params) {
  auto db = sqlite::open(store);
  if (!db) return pass_on(std::move(db));
  auto stmt = sqlite::prepare(db->get(), statement);
  if (!stmt) return pass_on(std::move(stmt));
  if (auto bound = bind_all(stmt->get(), params...); !bound) return bound;
  return sqlite::run(stmt->get());
}

// The records of a statement's rows, in its order.
template <typename Record, typename... Params>
result<std::vector<Record>> list(const Store& store, std::string_view statement,
                                 const Params&... params) {
  auto db = sqlite::open(store);
  if (!db) return pass_on(std::move(db));
  auto stmt = sqlite::prepare(db->get(), statement);
  if (!stmt) return pass_on(std::move(stmt));
  if (auto bound = bind_all(stmt->get(), params...); !bound) return pass_on(std::move(bound));
  std::vector<Record> records;
  for (;;) {
    auto row = sqlite::step(stmt->get());
    if (!row) return pass_on(std::move(row));
    if (!*row) break;
    auto payload = sqlite::text_column(stmt->get(), 0);
    if (!payload) return pass_on(std::move(payload));
    auto record = json::from_text<Record>(*payload);
    if (!record) return pass_on(std::move(record));
    records.push_back(std::move(*record));
  }
  return records;
}

// The one row with this id; ids are primary keys.
template <typename Record>
result<std::optional<Record>> find(const Store& store, std::string_view statement,
                                   std::string_view id) {
  auto rows = list<Record>(store, statement, id);
  if (!rows) return pass_on(std::move(rows));
  if (rows->empty()) return std::optional<Record>();
  return std::optional<Record>(std::move(rows->front()));
}

// The database file, made open to its owner alone whatever the umask (SQLite
// gives its journal the same mode); one made by an older build is closed to
// others as well, where the file system keeps modes. It holds every original
// and quarantined path. A link there is never followed (the start refuses
// one), and a file of another kind is left for SQLite to refuse.
result<void> make_private_file(const folder_handle& folder, const std::string& name) {
  int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
  const bool made = fd >= 0;
  if (!made && errno == EEXIST) {
    fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return fail(std::generic_category().message(errno));
  struct stat st {};
  if (made) {
    (void)::fchmod(fd, S_IRUSR | S_IWUSR);
  } else if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    close_to_others(fd, st);
  }
  ::close(fd);
  return {};
}

}  // namespace

result<Store> Store::open() {
  return open(data_folder());
}

result<Store> Store::open(const std::filesystem::path& data_folder) {
  constexpr std::string_view db_name = "vantrel.db";
  // Another user's database could name any place in its records, and the
  // program would act on them with its own rights.
  // SQLite follows no link at the database or its journals (folder_calls),
  // so one there is refused with a sentence that names it; and it would roll
  // another user's journal into the database.
  auto judged = open_data_folder(
      data_folder, {db_name, "vantrel.db-journal", "vantrel.db-wal", "vantrel.db-shm"},
      {quarantine_name});
  if (!judged) return pass_on(std::move(judged));
  auto data = std::make_shared<const data_folder_handle>(std::move(*judged));
  if (auto made = make_private_file(data->folder(), std::string(db_name)); !made) {
    return pass_on(std::move(made));
  }
  Store store{.data = data, .db_path = std::filesystem::path(data->resolved()) / db_name};
  auto db = sqlite::open(store);
  if (!db) return pass_on(std::move(db));
  if (auto created = sqlite::execute(db->get(), sql::schema_script); !created) {
    return pass_on(std::move(created));
  }
  return store;
}

result<AppSettings> Store::load_settings() const {
  auto db = sqlite::open(*this);
  if (!db) return pass_on(std::move(db));
  auto stmt = sqlite::prepare(db->get(), sql::load_settings);
  if (!stmt) return pass_on(std::move(stmt));
  // A failed step (a lock held past the busy wait, a damaged file) is an
  // error, never "no row": storing the defaults then would replace settings
  // that may well exist.
  auto row = sqlite::step(stmt->get());
  if (!row) return pass_on(std::move(row));
  std::optional<std::string> payload;
  if (*row && sqlite3_column_type(stmt->get(), 0) == SQLITE_TEXT) {
    auto text = sqlite::text_column(stmt->get(), 0);
    if (!text) return pass_on(std::move(text));
    payload = std::move(*text);
  }
  // Releases the read lock, so that storing the defaults on a second
  // connection does not wait for this one.
  sqlite3_reset(stmt->get());
  if (payload) return json::from_text<AppSettings>(*payload);
  auto defaults = AppSettings::defaults();
  if (auto saved = save_settings(defaults); !saved) return pass_on(std::move(saved));
  return defaults;
}

result<void> Store::save_settings(const AppSettings& settings) const {
  const std::string payload = settings.to_payload();
  return write(*this, sql::save_settings, std::string_view(payload));
}

result<void> Store::record_usage_event(std::string_view event_type, std::int64_t bytes) const {
  return write(*this, sql::record_usage_event, event_type, bytes);
}

result<void> Store::save_run(const ExecutionRun& run) const {
  const std::string executed_at = format_sort_text(run.executedAt);
  const std::string payload = run.to_payload();
  return write(*this, sql::save_run, std::string_view(run.id), std::string_view(executed_at),
               std::string_view(payload));
}

result<void> Store::upsert_recovery_item(const RecoveryItem& item) const {
  const std::string deleted_at = format_sort_text(item.deletedAt);
  std::optional<std::string> restored_at;
  if (item.restoredAt) restored_at = format_sort_text(*item.restoredAt);
  const std::string payload = item.to_payload();
  return write(*this, sql::upsert_recovery_item, std::string_view(item.id),
               std::string_view(deleted_at), restored_at, std::string_view(payload));
}

result<std::vector<ExecutionRun>> Store::list_runs() const {
  return list<ExecutionRun>(*this, sql::list_runs);
}

result<std::vector<RecoveryItem>> Store::list_recovery_items() const {
  return list<RecoveryItem>(*this, sql::list_recovery_items);
}

result<std::optional<ExecutionRun>> Store::find_run(std::string_view id) const {
  return find<ExecutionRun>(*this, sql::find_run, id);
}

result<std::optional<RecoveryItem>> Store::find_recovery_item(std::string_view id) const {
  return find<RecoveryItem>(*this, sql::find_recovery_item, id);
}

}  // namespace vantrel
