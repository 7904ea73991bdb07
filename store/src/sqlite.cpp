#include "sqlite.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <system_error>

#include "vantrel/core/path_text.hpp"

namespace vantrel::sqlite {

namespace {

// SQLite's own words for a value of the wrong storage class.
tl::unexpected<error> mismatch() {
  return fail(sqlite3_errstr(SQLITE_MISMATCH));
}

sqlite3* owner(sqlite3_stmt* stmt) {
  return sqlite3_db_handle(stmt);
}

result<void> checked(sqlite3_stmt* stmt, int rc) {
  if (rc != SQLITE_OK) return last_error(owner(stmt));
  return {};
}

}  // namespace

tl::unexpected<error> last_error(sqlite3* db) {
  return fail(sqlite3_errmsg(db));
}

result<db_ptr> open(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (!is_valid_utf8(name)) {
    return fail(std::make_error_code(std::errc::illegal_byte_sequence).message());
  }
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(name.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, folder_vfs);
  db_ptr db(raw);
  if (rc != SQLITE_OK) {
    // Without a handle SQLite could not even allocate one.
    if (!db) return fail(sqlite3_errstr(rc));
    return last_error(db.get());
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), 5000);
  return db;
}

result<connection> open(const Store& store) {
  if (!store.data) return fail("The store has no data folder; nothing was read or written.");
  if (auto reached = reach_data_folders_by_handle(); !reached) return pass_on(std::move(reached));
  folder_scope scope(store.data);
  auto db = open(store.db_path);
  if (!db) return pass_on(std::move(db));
  // SQLite reached the file from the data folder's handle where the name it
  // resolved is the one it was given: no link there led it elsewhere. The
  // file it holds must still be the one that the folder holds under that
  // name (SQLite's own look goes through the handle too), and belong to this
  // user.
  int moved = 1;
  const char* opened = sqlite3_db_filename(db->get(), "main");
  struct stat judged {};
  const bool same =
      opened != nullptr && store.db_path.native() == opened
      && sqlite3_file_control(db->get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK
      && moved == 0
      && ::fstatat(store.data->folder().fd(), store.db_path.filename().c_str(), &judged,
                   AT_SYMLINK_NOFOLLOW)
             == 0
      && S_ISREG(judged.st_mode) && judged.st_uid == ::geteuid();
  if (!same) {
    return fail(path_text(store.db_path.native())
                + " is not the database of the data folder that the program opened at start, so "
                  "it is not used; nothing was read or written.");
  }
  return connection(std::move(scope), std::move(*db));
}

result<void> execute(sqlite3* db, std::string_view script) {
  const std::string terminated(script);
  if (sqlite3_exec(db, terminated.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return last_error(db);
  }
  return {};
}

result<stmt_ptr> prepare(sqlite3* db, std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail(sqlite3_errstr(SQLITE_TOOBIG));
  }
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  stmt_ptr stmt(raw);
  if (rc != SQLITE_OK) return last_error(db);
  return stmt;
}

// A null destructor is SQLITE_STATIC: the caller keeps the text alive. An
// empty view may have no data at all, and SQLite binds a null pointer as NULL,
// not as the empty text.
result<void> bind(sqlite3_stmt* stmt, int index, std::string_view text) {
  const char* data = text.data() != nullptr ? text.data() : "";
  return checked(stmt, sqlite3_bind_text64(stmt, index, data, text.size(), nullptr, SQLITE_UTF8));
}

result<void> bind(sqlite3_stmt* stmt, int index, std::int64_t value) {
  return checked(stmt, sqlite3_bind_int64(stmt, index, value));
}

result<void> bind(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text) {
  if (!text) return checked(stmt, sqlite3_bind_null(stmt, index));
  return bind(stmt, index, std::string_view(*text));
}

result<bool> step(sqlite3_stmt* stmt) {
  switch (sqlite3_step(stmt)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return last_error(owner(stmt));
  }
}

result<void> run(sqlite3_stmt* stmt) {
  auto row = step(stmt);
  if (!row) return pass_on(std::move(row));
  return {};
}

result<std::string> text_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return mismatch();
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr && sqlite3_errcode(owner(stmt)) == SQLITE_NOMEM) {
    return last_error(owner(stmt));
  }
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text), size);
}

result<std::int64_t> integer_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return mismatch();
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
}

result<std::int64_t> integer_or_null_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return 0;
  return integer_column(stmt, column);
}

}  // namespace vantrel::sqlite
