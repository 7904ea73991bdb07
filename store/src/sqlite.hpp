#pragma once

// Owned SQLite handles and the few calls the store makes through them. Every
// failure carries SQLite's own message.

#include <sqlite3.h>

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "folder_calls.hpp"
#include "vantrel/core/result.hpp"
#include "vantrel/store/store.hpp"

namespace vantrel::sqlite {

// close_v2, not close: should a statement outlive its connection, the
// connection closes when that statement is finalized instead of staying open.
// Since close_v2 hides that fault, debug builds check that every statement was
// finalized first.
struct db_closer {
  void operator()(sqlite3* db) const noexcept {
    assert(sqlite3_next_stmt(db, nullptr) == nullptr);
    sqlite3_close_v2(db);
  }
};
using db_ptr = std::unique_ptr<sqlite3, db_closer>;

struct stmt_finalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using stmt_ptr = std::unique_ptr<sqlite3_stmt, stmt_finalizer>;

// A connection: read-write, created when missing, the name a path and never
// a URI, no per-connection mutex (one thread uses it), extended result codes,
// a 5-second busy wait. The path must be UTF-8.
result<db_ptr> open(const std::filesystem::path& path);

// A store's connection, whose files SQLite reaches from the store's data
// folder (folder_calls.hpp) for as long as it lives.
class connection {
 public:
  connection(folder_scope scope, db_ptr db) : m_scope(std::move(scope)), m_db(std::move(db)) {}
  sqlite3* get() const { return m_db.get(); }

 private:
  folder_scope m_scope;  // closes after the connection
  db_ptr m_db;
};

// The connection of one store operation, on `store.db_path`, refused unless
// the file that SQLite opened is the database of the store's data folder.
result<connection> open(const Store& store);

tl::unexpected<error> last_error(sqlite3* db);

// The error of a failed step, handed on unchanged.
template <typename T>
tl::unexpected<error> pass_on(result<T>&& failed) {
  return tl::make_unexpected(std::move(failed).error());
}

// Runs a script of statements as one batch.
result<void> execute(sqlite3* db, std::string_view script);

result<stmt_ptr> prepare(sqlite3* db, std::string_view sql);

// Parameters are 1-based. The texts must outlive the statement's last step.
result<void> bind(sqlite3_stmt* stmt, int index, std::string_view text);
result<void> bind(sqlite3_stmt* stmt, int index, std::int64_t value);
result<void> bind(sqlite3_stmt* stmt, int index, const std::optional<std::string>& text);

// True for a row, false when the statement is done.
result<bool> step(sqlite3_stmt* stmt);

// Steps a statement that yields no row to its end.
result<void> run(sqlite3_stmt* stmt);

// A column that must hold text, or a 64-bit integer; any other storage class
// fails with SQLite's text for a type mismatch.
result<std::string> text_column(sqlite3_stmt* stmt, int column);
result<std::int64_t> integer_column(sqlite3_stmt* stmt, int column);
// The same, with NULL read as 0.
result<std::int64_t> integer_or_null_column(sqlite3_stmt* stmt, int column);

}  // namespace vantrel::sqlite
