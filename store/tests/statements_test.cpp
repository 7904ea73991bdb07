/*
 * Checks the store's SQL texts to the byte. The first test opens a store under missing parent
 * folders. It compares the CREATE texts that SQLite keeps in sqlite_master with texts rebuilt from
 * table_def, and rebuilds the whole schema script from the same definitions. The second test runs
 * each Store operation in turn under a statement_log and compares the texts it prepared with the
 * expected ones. It then opens the store again and matches the four statements of the schema batch
 * against the script. laid_out and two_lines rebuild the layout of sql.hpp independently, so any
 * change to a text's spacing fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sql.hpp"
#include "store_fixture.hpp"

namespace vantrel {
namespace {

using testing::database;
using testing::statement_log;
using testing::temp_folder;

// `columns` holds each column definition exactly as it appears on its own line in the CREATE text.
struct table_def {
  const char* name;
  std::vector<std::string> columns;
};

// The tables are listed in creation order, which is the rowid order of their sqlite_master rows.
const std::vector<table_def>& tables() {
  static const std::vector<table_def> defs = {
      {"settings", {"id INTEGER PRIMARY KEY CHECK (id = 1)", "payload TEXT NOT NULL"}},
      {"runs", {"id TEXT PRIMARY KEY", "executed_at TEXT NOT NULL", "payload TEXT NOT NULL"}},
      {"recovery_items",
       {"id TEXT PRIMARY KEY", "deleted_at TEXT NOT NULL", "restored_at TEXT NULL",
        "payload TEXT NOT NULL"}},
      {"usage_events",
       {"id INTEGER PRIMARY KEY AUTOINCREMENT", "event_type TEXT NOT NULL",
        "bytes INTEGER NOT NULL DEFAULT 0", "created_at TEXT NOT NULL"}},
  };
  return defs;
}

const std::string indent12(12, ' ');
const std::string indent14(14, ' ');

// Joins the columns with ",\n" at 14 spaces and leaves no trailing line feed; settings gives two
// lines, the first ending in a comma.
std::string column_lines(const table_def& table) {
  std::string out;
  for (const auto& column : table.columns) {
    if (!out.empty()) out += ",\n";
    out += indent14 + column;
  }
  return out;
}

// A statement laid out as its lines: a leading line feed, clause lines at 12
// spaces, column lines at 14, each line ended by a line feed, 12 spaces last.
std::string laid_out(std::initializer_list<std::pair<bool, const char*>> lines) {
  // For example, laid_out({{clause, "FROM t"}}) gives "\n", 12 spaces, "FROM t\n", then 12 more
  // spaces.
  std::string out = "\n";
  for (const auto& [column, text] : lines) out += (column ? indent14 : indent12) + text + "\n";
  return out + indent12;
}

std::string two_lines(const std::string& first, const std::string& second) {
  // The second line starts 13 spaces in, as the ON CONFLICT lines in sql.hpp do.
  return first + "\n" + std::string(13, ' ') + second;
}

// These name the bool of laid_out's pairs.
constexpr bool clause = false;
constexpr bool column = true;

const std::string daily_text = laid_out({
    {clause, "SELECT"},
    {column, "date(created_at) AS day,"},
    {column, "SUM(CASE WHEN event_type = 'app_open' THEN 1 ELSE 0 END) AS app_open,"},
    {column, "SUM(CASE WHEN event_type = 'scan_completed' THEN 1 ELSE 0 END) AS scan_completed,"},
    {column, "SUM(CASE WHEN event_type = 'plan_executed' THEN 1 ELSE 0 END) AS plan_executed,"},
    {column,
     "SUM(CASE WHEN event_type = 'recovery_restored' THEN 1 ELSE 0 END) AS recovery_restored,"},
    {column,
     "COALESCE(SUM(CASE WHEN event_type = 'plan_executed' THEN bytes ELSE 0 END), 0) AS "
     "reclaimed_bytes"},
    {clause, "FROM usage_events"},
    {clause, "WHERE date(created_at) >= date('now', '-13 day')"},
    {clause, "GROUP BY date(created_at)"},
    {clause, "ORDER BY day DESC"},
});

const std::string totals_text = laid_out({
    {clause, "SELECT"},
    {column, "SUM(CASE WHEN event_type = 'scan_completed' THEN 1 ELSE 0 END) AS total_scans,"},
    {column, "SUM(CASE WHEN event_type = 'plan_executed' THEN 1 ELSE 0 END) AS total_executions,"},
    {column,
     "SUM(CASE WHEN event_type = 'recovery_restored' THEN 1 ELSE 0 END) AS total_restores,"},
    {column,
     "COALESCE(SUM(CASE WHEN event_type = 'plan_executed' THEN bytes ELSE 0 END), 0) AS "
     "total_reclaimed_bytes"},
    {clause, "FROM usage_events"},
});

const std::string select_settings = "SELECT payload FROM settings WHERE id = 1 LIMIT 1";
const std::string upsert_settings =
    two_lines("INSERT INTO settings (id, payload) VALUES (1, ?1)",
              "ON CONFLICT(id) DO UPDATE SET payload = excluded.payload");

TEST(StoreSchema, FirstOpenCreatesFolderFileAndTheExactTables) {
  temp_folder folder;
  // There are two missing levels above the data folder, so opening must create all of them.
  const auto data = folder.path() / "missing" / "parents" / "Vantrel";
  auto store = Store::open(data);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(store->db_path, data / "vantrel.db");
  ASSERT_TRUE(std::filesystem::is_regular_file(store->db_path));

  // SQLite keeps each CREATE text from the table's name on, without the
  // IF NOT EXISTS and the semicolon; indexes of the primary keys have none.
  std::vector<std::string> expected;
  std::string script = "\n";
  for (const auto& table : tables()) {
    expected.push_back(std::string(table.name) + "|CREATE TABLE " + table.name + " (\n"
                       + column_lines(table) + "\n" + indent12 + ")");
    // A size above 1 means a table is already in the script, so each later table is preceded by a
    // blank line.
    if (script.size() > 1) script += "\n";
    script += indent12 + "CREATE TABLE IF NOT EXISTS " + table.name + " (\n" + column_lines(table)
              + "\n" + indent12 + ");\n";
  }
  // The script ends with 12 spaces after the last ");\n", like the last line of schema_script.
  script += indent12;
  // SQLite makes this table for the AUTOINCREMENT column of usage_events, so its row follows that
  // table's row.
  expected.push_back("sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)");

  database db(store->db_path);
  EXPECT_EQ(db.rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            expected);
  // The primary-key autoindexes have a NULL sql, so any row counted here would be an extra index
  // or trigger.
  EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE sql IS NOT NULL AND type != "
                     "'table'"),
            "0");
  EXPECT_EQ(sql::schema_script, script);
}

TEST(StoreStatements, EachOperationPreparesExactlyItsTexts) {
  temp_folder folder;
  auto opened = Store::open(folder.path());
  ASSERT_TRUE(opened) << opened.error().message;
  const Store store = *opened;
  const RecoveryItem item{.id = "item", .deletedAt = {1, 0}};

  struct Case {
    const char* what;
    std::function<bool()> call;
    std::vector<std::string> texts;
  };
  // The cases run in order and rely on each other. The first load finds no row and saves the
  // defaults, so the second load prepares only the select. find_run and find_recovery_item look up
  // the ids written earlier.
  const Case cases[] = {
      // The first load finds no row and stores the defaults on a second connection.
      {"load_settings",
       [&] { return store.load_settings().has_value(); },
       {select_settings, upsert_settings}},
      {"load_settings again", [&] { return store.load_settings().has_value(); }, {select_settings}},
      {"save_settings", [&] { return store.save_settings({}).has_value(); }, {upsert_settings}},
      {"record_usage_event",
       [&] { return store.record_usage_event("app_open", 0).has_value(); },
       {"INSERT INTO usage_events (event_type, bytes, created_at) VALUES (?1, ?2, "
        "datetime('now'))"}},
      {"save_run",
       [&] { return store.save_run({.id = "run"}).has_value(); },
       {two_lines("INSERT INTO runs (id, executed_at, payload) VALUES (?1, ?2, ?3)",
                  "ON CONFLICT(id) DO UPDATE SET executed_at = excluded.executed_at, payload = "
                  "excluded.payload")}},
      {"upsert_recovery_item",
       [&] { return store.upsert_recovery_item(item).has_value(); },
       {two_lines("INSERT INTO recovery_items (id, deleted_at, restored_at, payload) VALUES (?1, "
                  "?2, ?3, ?4)",
                  "ON CONFLICT(id) DO UPDATE SET deleted_at = excluded.deleted_at, restored_at "
                  "= excluded.restored_at, payload = excluded.payload")}},
      {"list_runs",
       [&] { return store.list_runs().has_value(); },
       {"SELECT payload FROM runs ORDER BY executed_at DESC LIMIT 25"}},
      {"list_recovery_items",
       [&] { return store.list_recovery_items().has_value(); },
       {"SELECT payload FROM recovery_items ORDER BY restored_at IS NOT NULL, deleted_at DESC "
        "LIMIT 100"}},
      {"find_run",
       [&] { return store.find_run("run").has_value(); },
       {"SELECT payload FROM runs WHERE id = ?1"}},
      {"find_recovery_item",
       [&] { return store.find_recovery_item("item").has_value(); },
       {"SELECT payload FROM recovery_items WHERE id = ?1"}},
      {"usage_stats", [&] { return store.usage_stats().has_value(); }, {daily_text, totals_text}},
  };

  // The expected lists assume each take yields only the texts prepared since the previous take.
  statement_log log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.call());
    // Order matters: usage_stats must prepare the daily statement before the totals.
    EXPECT_EQ(log.take(), c.texts);
  }

  // The schema script runs as one batch: its four statements in order, with
  // nothing but the white space that the batch skips between them.
  ASSERT_TRUE(Store::open(folder.path()));
  // Reopening an existing store runs only the schema batch, so the log holds exactly its four
  // CREATE statements.
  const auto ran = log.take();
  ASSERT_EQ(ran.size(), 4U);
  const std::string_view script = sql::schema_script;
  std::size_t pos = 0;
  for (const auto& text : ran) {
    // Skips the spaces and line feeds that a logged statement may begin with, so the match starts
    // at its CREATE keyword.
    const std::string_view statement(text.data() + text.find_first_not_of(" \n"));
    // Searching from `pos` requires the statements to appear in script order.
    const auto found = script.find(statement, pos);
    ASSERT_NE(found, std::string_view::npos) << statement;
    // Between the end of the previous statement and this one, only spaces and line feeds may
    // remain.
    EXPECT_EQ(script.substr(pos, found - pos).find_first_not_of(" \n"), std::string_view::npos);
    pos = found + statement.size();
  }
  // After the last statement, only the closing line feed and 12 spaces are left.
  EXPECT_EQ(script.substr(pos), "\n" + indent12);
}

}  // namespace
}  // namespace vantrel
