#pragma once

// Every SQL text the store sends, kept to the byte. SQLite keeps each CREATE
// text in the file itself, layout included, so the schema's line feeds and
// indentation are part of the file format.

#include <string_view>

namespace vantrel::sql {

inline constexpr std::string_view schema_script =
    "\n"
    "            CREATE TABLE IF NOT EXISTS settings (\n"
    "              id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "              payload TEXT NOT NULL\n"
    "            );\n"
    "\n"
    "            CREATE TABLE IF NOT EXISTS runs (\n"
    "              id TEXT PRIMARY KEY,\n"
    "              executed_at TEXT NOT NULL,\n"
    "              payload TEXT NOT NULL\n"
    "            );\n"
    "\n"
    "            CREATE TABLE IF NOT EXISTS recovery_items (\n"
    "              id TEXT PRIMARY KEY,\n"
    "              deleted_at TEXT NOT NULL,\n"
    "              restored_at TEXT NULL,\n"
    "              payload TEXT NOT NULL\n"
    "            );\n"
    "\n"
    "            CREATE TABLE IF NOT EXISTS usage_events (\n"
    "              id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "              event_type TEXT NOT NULL,\n"
    "              bytes INTEGER NOT NULL DEFAULT 0,\n"
    "              created_at TEXT NOT NULL\n"
    "            );\n"
    "            ";

inline constexpr std::string_view load_settings =
    "SELECT payload FROM settings WHERE id = 1 LIMIT 1";

inline constexpr std::string_view save_settings =
    "INSERT INTO settings (id, payload) VALUES (1, ?1)\n"
    "             ON CONFLICT(id) DO UPDATE SET payload = excluded.payload";

inline constexpr std::string_view record_usage_event =
    "INSERT INTO usage_events (event_type, bytes, created_at) VALUES (?1, ?2, datetime('now'))";

inline constexpr std::string_view save_run =
    "INSERT INTO runs (id, executed_at, payload) VALUES (?1, ?2, ?3)\n"
    "             ON CONFLICT(id) DO UPDATE SET executed_at = excluded.executed_at, "
    "payload = excluded.payload";

inline constexpr std::string_view upsert_recovery_item =
    "INSERT INTO recovery_items (id, deleted_at, restored_at, payload) VALUES (?1, ?2, ?3, ?4)\n"
    "             ON CONFLICT(id) DO UPDATE SET deleted_at = excluded.deleted_at, "
    "restored_at = excluded.restored_at, payload = excluded.payload";

// Sort texts end in "+00:00", which orders a whole second before its
// fractions, so a text comparison is a comparison in time.
inline constexpr std::string_view list_runs =
    "SELECT payload FROM runs ORDER BY executed_at DESC LIMIT 25";

// Items still in quarantine come before restored ones, so that an item that
// can be restored is never pushed out of the bound by restored ones.
inline constexpr std::string_view list_recovery_items =
    "SELECT payload FROM recovery_items ORDER BY restored_at IS NOT NULL, deleted_at DESC "
    "LIMIT 100";

inline constexpr std::string_view find_run = "SELECT payload FROM runs WHERE id = ?1";

inline constexpr std::string_view find_recovery_item =
    "SELECT payload FROM recovery_items WHERE id = ?1";

// created_at is UTC text written by SQLite itself, so these days are UTC days.
inline constexpr std::string_view usage_daily =
    "\n"
    "            SELECT\n"
    "              date(created_at) AS day,\n"
    "              SUM(CASE WHEN event_type = 'app_open' THEN 1 ELSE 0 END) AS app_open,\n"
    "              SUM(CASE WHEN event_type = 'scan_completed' THEN 1 ELSE 0 END) AS "
    "scan_completed,\n"
    "              SUM(CASE WHEN event_type = 'plan_executed' THEN 1 ELSE 0 END) AS "
    "plan_executed,\n"
    "              SUM(CASE WHEN event_type = 'recovery_restored' THEN 1 ELSE 0 END) AS "
    "recovery_restored,\n"
    "              COALESCE(SUM(CASE WHEN event_type = 'plan_executed' THEN bytes ELSE 0 END), 0) "
    "AS reclaimed_bytes\n"
    "            FROM usage_events\n"
    "            WHERE date(created_at) >= date('now', '-13 day')\n"
    "            GROUP BY date(created_at)\n"
    "            ORDER BY day DESC\n"
    "            ";

inline constexpr std::string_view usage_totals =
    "\n"
    "            SELECT\n"
    "              SUM(CASE WHEN event_type = 'scan_completed' THEN 1 ELSE 0 END) AS total_scans,\n"
    "              SUM(CASE WHEN event_type = 'plan_executed' THEN 1 ELSE 0 END) AS "
    "total_executions,\n"
    "              SUM(CASE WHEN event_type = 'recovery_restored' THEN 1 ELSE 0 END) AS "
    "total_restores,\n"
    "              COALESCE(SUM(CASE WHEN event_type = 'plan_executed' THEN bytes ELSE 0 END), 0) "
    "AS total_reclaimed_bytes\n"
    "            FROM usage_events\n"
    "            ";

}  // namespace vantrel::sql
