#pragma once

// Real database files in temporary folders, a connection of the test's own to
// look into them, and a log of the statements the store prepares.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqlite.hpp"
#include "vantrel/store/store.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::testing {

// The value, or the error's message, that the case expects.
template <typename T>
void expect_result(const result<T>& actual, const result<T>& expected) {
  if (expected) {
    ASSERT_TRUE(actual) << actual.error().message;
    EXPECT_EQ(*actual, *expected);
  } else {
    ASSERT_FALSE(actual);
    EXPECT_EQ(actual.error().message, expected.error().message);
  }
}

// A connection beside the store's, for what the store's interface hides.
class database {
 public:
  explicit database(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    m_db.reset(raw);
    if (rc != SQLITE_OK) ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errstr(rc);
  }

  void exec(const std::string& script) {
    if (sqlite3_exec(m_db.get(), script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << script << ": " << sqlite3_errmsg(m_db.get());
    }
  }

  // Each row as its columns joined by '|', NULL written as "NULL".
  std::vector<std::string> rows(std::string_view query) {
    std::vector<std::string> out;
    auto stmt = sqlite::prepare(m_db.get(), query);
    if (!stmt) {
      ADD_FAILURE() << query << ": " << stmt.error().message;
      return out;
    }
    while (sqlite3_step(stmt->get()) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
        if (i > 0) row += '|';
        const unsigned char* text = sqlite3_column_text(stmt->get(), i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(std::move(row));
    }
    return out;
  }

  std::string value(std::string_view query) {
    auto all = rows(query);
    return all.empty() ? "(no row)" : all.front();
  }

 private:
  sqlite::db_ptr m_db;
};

// Collects sqlite3_sql of every statement stepped on connections opened while
// it lives.
class statement_log {
 public:
  statement_log() {
    s_texts.clear();
    sqlite3_auto_extension(entry_point());
  }
  statement_log(const statement_log&) = delete;
  statement_log& operator=(const statement_log&) = delete;
  ~statement_log() { sqlite3_cancel_auto_extension(entry_point()); }

  std::vector<std::string> take() { return std::exchange(s_texts, {}); }

 private:
  static int on_step(unsigned, void*, void* stmt, void*) {
    s_texts.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }
  static int on_open(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_step, nullptr);
    return SQLITE_OK;
  }
  // SQLite takes every extension entry point as void(*)(void).
  static void (*entry_point())() { return reinterpret_cast<void (*)()>(&on_open); }

  static inline std::vector<std::string> s_texts;
};

// A store in a fresh folder. Every test ends with SQLite holding no memory
// beyond what it held after opening: a connection or statement left open on
// any path shows there.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(folder.path() / "data");
    ASSERT_TRUE(opened) << opened.error().message;
    store = *opened;
    baseline = sqlite3_memory_used();
  }
  void TearDown() override { EXPECT_EQ(sqlite3_memory_used(), baseline); }

  temp_folder folder;
  Store store;
  sqlite3_int64 baseline = 0;
};

}  // namespace vantrel::testing
