/*
 * Tests the store end to end on real SQLite files: opening and its failures, the modes of the
 * folders and files it makes, the data folder judged at open, settings payloads, runs and recovery
 * items with their upserts, list order and bounds, damaged rows and a locked database. Most tests
 * use StoreTest, which opens a store in a fresh folder and checks at tear-down that SQLite holds
 * no more memory than after that open. A second connection of the test's own reads or damages rows
 * behind the store's back. Case tables run each case under SCOPED_TRACE, so a failure names its
 * case.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "store_fixture.hpp"
#include "vantrel/core/datetime.hpp"

namespace vantrel {
namespace {

using testing::database;
using testing::StoreTest;
using testing::temp_folder;

// The exact text stored for the default settings. Key order and spacing are compared byte for byte
// against the settings row.
constexpr const char* defaults_json =
    R"({"safeModeOnly":true,"includeHiddenRoots":true,"quarantineRetentionDays":14,)"
    R"("preferDemoData":true,"followSystemLanguage":true,"language":"en"})";

// A text that does not parse fails the current test but yields a default date_time, so the caller
// goes on instead of crashing on an empty optional.
date_time instant(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(date_time{});
}

// The whole file as raw bytes, for comparing the database before and after a reopen. A file that
// cannot be opened gives an empty string.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The platform's own wording for an errno value, so expected messages match whatever the C library
// says.
std::string os_message(int code) {
  return std::generic_category().message(code);
}

// XDG_DATA_HOME is restored, or removed if it was unset, before any ASSERT can return early and
// leave the process environment changed for later tests.
TEST(StoreOpen, UsesTheProgramsDataFolder) {
  temp_folder folder;
  // setenv may invalidate the pointer getenv returned, so its text is copied at once.
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> before =
      saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  ASSERT_EQ(setenv("XDG_DATA_HOME", folder.path().c_str(), 1), 0);
  auto store = Store::open();
  if (before) {
    setenv("XDG_DATA_HOME", before->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  ASSERT_TRUE(store) << store.error().message;
  // Without an argument, the store uses a Vantrel folder below XDG_DATA_HOME and a vantrel.db file
  // in it.
  EXPECT_EQ(store->db_path, folder.path() / "Vantrel" / "vantrel.db");
  EXPECT_TRUE(std::filesystem::is_regular_file(store->db_path));
}

TEST(StoreOpen, FailsWithTheFailuresOwnMessage) {
  temp_folder folder;
  const auto root = folder.path();
  // A regular file, so no folder can be made below it and the store meets ENOTDIR.
  std::ofstream(root / "plain-file") << "x";
  std::filesystem::create_directories(root / "junk");
  // A file with content but no SQLite header, so SQLite refuses it as not a database.
  std::ofstream(root / "junk" / "vantrel.db") << std::string(600, 'j');
  // A folder at the database's own name, which SQLite cannot open as a file.
  std::filesystem::create_directories(root / "folder-as-db" / "vantrel.db");

  struct Case {
    const char* what;
    std::filesystem::path data_folder;
    std::string message;
  };
  // Only the first message is composed by the store: it names the blocking file, the errno text
  // and the data folder. The rest are SQLite's or errno's text unchanged. A lone 0xFF byte is
  // never valid UTF-8, hence EILSEQ.
  const Case cases[] = {
      {"data folder below a file", root / "plain-file" / "data",
       (root / "plain-file").string() + ": " + os_message(ENOTDIR) + ", so the data folder "
           + (root / "plain-file" / "data").string()
           + " cannot be used: point XDG_DATA_HOME at a folder of your own"},
      {"a file of another kind", root / "junk", "file is not a database"},
      {"a folder where the file belongs", root / "folder-as-db", "unable to open database file"},
      {"a path without a UTF-8 form", root / "bad\xff", os_message(EILSEQ)},
  };
  // Taken once before the loop: every failed open must release each connection and statement it
  // began, so memory returns to this figure after every case.
  const auto baseline = sqlite3_memory_used();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = Store::open(c.data_folder);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message, c.message);
    EXPECT_EQ(sqlite3_memory_used(), baseline);
  }
}

// Sets the process's umask for one scope.
struct scoped_umask {
  // umask returns the mask it replaces, which the destructor puts back.
  explicit scoped_umask(mode_t mask) : old(::umask(mask)) {}
  scoped_umask(const scoped_umask&) = delete;
  scoped_umask& operator=(const scoped_umask&) = delete;
  ~scoped_umask() { ::umask(old); }
  mode_t old;
};

// Permission bits only, including setuid, setgid and sticky, without the file type. A failed stat
// fails the test, and the zeroed struct then gives 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The database holds every original and quarantined path: the folders made
// for it and its files are open to their owner alone, whatever the umask,
// and those of an older build are closed as well.
TEST(StoreOpen, ClosesItsFoldersAndFilesToOthers) {
  struct Case {
    const char* what;
    mode_t umask;
    bool older_build;  // the data folder 0755 and the database 0644 already there
  };
  // Umask 0 would leave new entries open to everyone and 022 readable by everyone, so modes of
  // 0700 and 0600 under both show the store sets them itself.
  const Case cases[] = {
      {"umask 0", 0, false}, {"umask 022", 022, false}, {"an older build's", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder folder;
    // None of these three levels exist, so the store must create the parents as well as the data
    // folder.
    const auto data = folder.path() / "made" / "for" / "Vantrel";
    // Held for the whole case, covering the store's folders and files and also SQLite's journal
    // below.
    const scoped_umask mask(c.umask);
    // Leaves a data folder at 0755 and an empty database at 0644, as an older build made them. The
    // store must narrow both, not only set modes on what it creates.
    if (c.older_build) {
      std::filesystem::create_directories(data);
      std::filesystem::permissions(data, std::filesystem::perms(0755));
      std::ofstream(data / "vantrel.db").close();
      std::filesystem::permissions(data / "vantrel.db", std::filesystem::perms(0644));
    }
    auto store = Store::open(data);
    ASSERT_TRUE(store) << store.error().message;
    // The parents are checked only when the store created them. In the older build's case,
    // create_directories made them under the test's umask.
    if (!c.older_build) {
      EXPECT_EQ(mode_of(folder.path() / "made"), 0700u);
      EXPECT_EQ(mode_of(folder.path() / "made" / "for"), 0700u);
    }
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(store->db_path), 0600u);
    // SQLite gives the journal the database's mode.
    database writer(store->db_path);
    // An open write transaction makes SQLite create the rollback journal, whose mode is then
    // checked. The row is rolled back, never committed.
    writer.exec("BEGIN; INSERT INTO usage_events (event_type, created_at) VALUES ('x', 'now')");
    EXPECT_EQ(mode_of(data / "vantrel.db-journal"), 0600u);
    writer.exec("ROLLBACK");
  }
}

// Sets the current folder for one scope.
struct scoped_current_folder {
  // The old folder is saved before the change, so the destructor can return to it. The
  // std::filesystem call throws if the folder cannot be entered.
  explicit scoped_current_folder(const std::filesystem::path& folder)
      : old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  scoped_current_folder(const scoped_current_folder&) = delete;
  scoped_current_folder& operator=(const scoped_current_folder&) = delete;
  ~scoped_current_folder() { std::filesystem::current_path(old); }
  std::filesystem::path old;
};

// A relative data folder that reads as a URI ("file:/..."), as a relative
// HOME could spell it, is a path below the current folder: the database
// opened is the one in the folder that was judged, not the file the URI names.
TEST(StoreOpen, ADataFolderThatReadsAsAUriIsAPath) {
  temp_folder folder;
  const auto named = folder.path() / "named";
  std::filesystem::create_directories(named);
  const scoped_current_folder here(folder.path());
  // Prefixing an absolute path with "file:" yields a relative path whose first component is a
  // folder literally named "file:". As text, though, it reads like a SQLite URI naming the folder
  // named.
  const std::filesystem::path spelled = "file:" + named.string();
  auto store = Store::open(spelled);
  ASSERT_TRUE(store) << store.error().message;
  ASSERT_TRUE(store->save_settings(AppSettings{.language = "ko"}));
  // Nothing was written at the place the URI text would name.
  EXPECT_FALSE(std::filesystem::exists(named / "vantrel.db"));
  // The database sits below the literal "file:" folder inside the temporary folder, which the
  // changed current folder made the relative path resolve to.
  database db(folder.path() / spelled / "vantrel.db");
  EXPECT_NE(db.value("SELECT payload FROM settings").find(R"("language":"ko")"), std::string::npos);
}

// The data folder is judged once, at open; a folder put in its place since,
// even one of the same user, is not the one judged, and its database is
// neither read nor written: the store goes on with the folder it judged,
// wherever that folder now is. A link at the database's name, which would
// lead SQLite out of that folder, is refused.
TEST_F(StoreTest, ADatabaseOutsideTheJudgedDataFolderIsNotUsed) {
  // Written before the swap, to show later which file the first store keeps using.
  ASSERT_TRUE(store.save_settings(AppSettings{.language = "ja"}));
  const auto data = folder.path() / "data";
  const auto aside = folder.path() / "aside";
  // Moving the judged folder away and opening a second store at the old path puts a different
  // folder, owned by the same user, where the first one was.
  std::filesystem::rename(data, aside);
  auto other = Store::open(data);
  ASSERT_TRUE(other) << other.error().message;
  ASSERT_TRUE(other->save_settings(AppSettings{.language = "ar"}));

  // The first store still reads the moved folder, not the new one now at its old path.
  EXPECT_EQ(store.load_settings().value().language, "ja");
  ASSERT_TRUE(store.save_settings(AppSettings{.language = "hi"}));
  EXPECT_EQ(other->load_settings().value().language, "ar");
  // The first store's write landed in the moved folder's file, and the second store's row was left
  // alone.
  EXPECT_EQ(database(aside / "vantrel.db").value("SELECT payload ->> 'language' FROM settings"),
            "hi");

  // Another user's file is refused with the program's words, a link with
  // SQLite's, since the open does not follow it.
  if (::geteuid() == 0) {
    // Giving a file to another owner needs root, so the ownership refusal is only exercised when
    // the tests run as root.
    ASSERT_EQ(::chown((aside / "vantrel.db").c_str(), 4242, 4242), 0);
    const auto refused = store.load_settings();
    ASSERT_FALSE(refused);
    // The message names the path under data, although the refused file is the one in the moved
    // folder.
    EXPECT_EQ(refused.error().message,
              (data / "vantrel.db").string()
                  + " is not the database of the data folder that the program opened at start, "
                    "so it is not used; nothing was read or written.");
  }
  // The real file steps aside, and a symlink takes its name, pointing at the second store's
  // database.
  std::filesystem::rename(aside / "vantrel.db", aside / "moved.db");
  std::filesystem::create_symlink(data / "vantrel.db", aside / "vantrel.db");
  const auto linked = store.load_settings();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, "unable to open database file");
  // The second store's settings are unchanged, so nothing reached the file the link points at.
  EXPECT_EQ(other->load_settings().value().language, "ar");
}

TEST_F(StoreTest, ReopeningChangesNothing) {
  // Settings, usage events and runs are touched first, so the reopen finds tables with rows in
  // them.
  ASSERT_TRUE(store.load_settings());
  ASSERT_TRUE(store.record_usage_event("app_open", 0));
  ASSERT_TRUE(store.save_run({.id = "run", .executedAt = instant("2025-03-04T09:15:27Z")}));
  const std::string before = file_bytes(store.db_path);

  auto reopened = Store::open(folder.path() / "data");
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(reopened->db_path, store.db_path);
  // The file is unchanged byte for byte, so the second open writes nothing, not even defaults.
  EXPECT_EQ(file_bytes(store.db_path), before);
}

TEST_F(StoreTest, LoadSettingsStoresTheDefaultsOnlyWhenNoRowExists) {
  // No row exists yet, so this load writes the defaults as the row with id 1.
  auto first = store.load_settings();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, AppSettings::defaults());
  {
    database db(store.db_path);
    EXPECT_EQ(db.rows("SELECT id, payload FROM settings"),
              std::vector<std::string>{std::string("1|") + defaults_json});
  }

  const AppSettings changed{.safeModeOnly = false, .quarantineRetentionDays = 30, .language = "ja"};
  ASSERT_TRUE(store.save_settings(changed));
  EXPECT_EQ(store.load_settings(), changed);
  {
    database db(store.db_path);
    // Saving replaced the single row rather than adding a second one.
    EXPECT_EQ(db.value("SELECT count(*) FROM settings"), "1");
  }

  // A payload that is not text counts as no payload.
  {
    database db(store.db_path);
    db.exec("UPDATE settings SET payload = X'00'");
  }
  // The blob payload is overwritten with the defaults, as the row read below shows.
  EXPECT_EQ(store.load_settings(), AppSettings::defaults());
  database db(store.db_path);
  EXPECT_EQ(db.value("SELECT payload FROM settings"), defaults_json);
}

TEST_F(StoreTest, LoadSettingsReadsTheStoredPayloadOrFailsLeavingItAsItWas) {
  AppSettings japanese;
  japanese.language = "ja";
  AppSettings unsafe;
  unsafe.safeModeOnly = false;

  struct Case {
    const char* what;
    std::string payload;
    result<AppSettings> expected;
  };
  const Case cases[] = {
      {"only the language", R"({"language":"ja"})", japanese},
      {"array form", "[false]", unsafe},
      {"undeclared keys", R"({"theme":{"a":[1,2]},"language":"ja"})", japanese},
      {"not JSON", "<settings/>", fail("expected value at line 1 column 1")},
      {"duplicate key", R"({"language":"ja","language":"en"})",
       fail("duplicate field `language` at line 1 column 27")},
      {"trailing text", R"({"language":"ja"} x)", fail("trailing characters at line 1 column 19")},
      {"trailing white space", "{\"language\":\"ja\"} \t\r\n", japanese},
      {"null", R"({"language":null})",
       fail("invalid type: null, expected a string at line 1 column 16")},
      {"u32 overflow on line 2", "{\n  \"quarantineRetentionDays\": 4294967296\n}",
       fail("invalid value: integer `4294967296`, expected u32 at line 2 column 39")},
      {"a number stored as text", "5",
       fail("invalid type: integer `5`, expected struct AppSettings at line 1 column 1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      database db(store.db_path);
      // INSERT OR REPLACE keeps exactly one row with id 1, so each case starts from its own
      // payload alone.
      db.exec("INSERT OR REPLACE INTO settings (id, payload) VALUES (1, '" + c.payload + "')");
    }
    testing::expect_result(store.load_settings(), c.expected);
    database db(store.db_path);
    // Whether the load succeeded or failed, the row still holds the payload exactly as written. A
    // failed load never repairs settings by writing defaults.
    EXPECT_EQ(db.rows("SELECT id, payload FROM settings"),
              std::vector<std::string>{"1|" + c.payload});
  }
}

TEST_F(StoreTest, SavingARunTwiceKeepsOneRowWithTheSecondValues) {
  ExecutionRun run{.id = "run-1",
                   .planId = "plan",
                   .mode = ScanMode::demo,
                   .executedAt = instant("2025-03-04T09:15:27Z"),
                   .summary = "first",
                   .reclaimedBytes = 1,
                   .itemCount = 1};
  ASSERT_TRUE(store.save_run(run));
  // This +01:00 time is 09:15:27.120 in UTC. Below, it is stored normalized to UTC, with the
  // fraction written in groups of three digits, so .12 becomes .120.
  run.executedAt = instant("2025-03-04T10:15:27.12+01:00");
  run.summary = "second";
  // UINT64_MAX, beyond SQLite's signed 64-bit integers, comes back intact because it travels
  // inside the JSON payload text.
  run.reclaimedBytes = 18446744073709551615ULL;
  ASSERT_TRUE(store.save_run(run));

  {
    database db(store.db_path);
    // The executed_at column writes the zone as +00:00, while the payload uses Z. The second save
    // replaced the column as well as the payload.
    EXPECT_EQ(
        db.rows("SELECT id, executed_at, payload FROM runs"),
        std::vector<std::string>{"run-1|2025-03-04T09:15:27.120+00:00|"
                                 R"({"id":"run-1","planId":"plan","mode":"demo",)"
                                 R"("executedAt":"2025-03-04T09:15:27.120Z","summary":"second",)"
                                 R"("reclaimedBytes":18446744073709551615,"itemCount":1})"});
  }
  EXPECT_EQ(store.list_runs(), std::vector<ExecutionRun>{run});
}

TEST_F(StoreTest, RestoringAnItemUpdatesItsRowInPlace) {
  RecoveryItem item{.id = "item-1",
                    .sourceRunId = "run-1",
                    .displayName = "node_modules",
                    .originalPath = "/home/u/p/node_modules",
                    .quarantinePath = "/q/run-1/x-node_modules",
                    .sizeBytes = 42,
                    .deletedAt = instant("2025-03-04T09:15:27.000001Z"),
                    .expiresAt = instant("2025-03-18T09:15:27.000001Z")};
  ASSERT_TRUE(store.upsert_recovery_item(item));
  database db(store.db_path);
  // Before the restore, the row has rowid 1 and a NULL restored_at.
  EXPECT_EQ(db.value("SELECT rowid, deleted_at, restored_at FROM recovery_items"),
            "1|2025-03-04T09:15:27.000001+00:00|NULL");

  item.restoredAt = instant("2025-03-05T08:00:00.000000001Z");
  // The same rowid afterwards shows the row was updated in place, not deleted and reinserted.
  // restored_at keeps all nine fractional digits.
  ASSERT_TRUE(store.upsert_recovery_item(item));
  EXPECT_EQ(
      db.rows("SELECT rowid, id, deleted_at, restored_at, payload FROM recovery_items"),
      std::vector<std::string>{
          "1|item-1|2025-03-04T09:15:27.000001+00:00|2025-03-05T08:00:00.000000001+00:00|"
          R"({"id":"item-1","sourceRunId":"run-1","displayName":"node_modules",)"
          R"("originalPath":"/home/u/p/node_modules","quarantinePath":"/q/run-1/x-node_modules",)"
          R"("sizeBytes":42,"deletedAt":"2025-03-04T09:15:27.000001Z",)"
          R"("expiresAt":"2025-03-18T09:15:27.000001Z",)"
          R"("restoredAt":"2025-03-05T08:00:00.000000001Z","restorable":true})"});
  EXPECT_EQ(store.list_recovery_items(), std::vector<RecoveryItem>{item});
}

TEST_F(StoreTest, ListsGiveTheNewestRowsUpToTheirLimits) {
  // Saved out of time order, so only the ORDER BY can sort them.
  const date_time base = instant("2025-03-04T09:15:27Z");
  for (std::int64_t i = 0; i < 30; ++i) {
    // 7 and 30 share no factor, so n visits each of 0 to 29 exactly once, in the order 0, 7, 14,
    // 21, 28, 5 and so on.
    const std::int64_t n = (i * 7) % 30;
    ASSERT_TRUE(store.save_run({.id = std::to_string(n), .executedAt = {base.seconds + n, 0}}));
  }
  // Quarter seconds: every fourth on a whole second, the rest with fractions.
  for (std::int64_t i = 0; i < 150; ++i) {
    // 7 and 150 share no factor either, so each n from 0 to 149 is saved once, out of order.
    const std::int64_t n = (i * 7) % 150;
    // n/4 whole seconds plus n%4 quarter seconds: n = 6 gives base plus 1.5 s.
    const date_time at{base.seconds + n / 4, static_cast<std::uint32_t>(n % 4) * 250'000'000U};
    ASSERT_TRUE(store.upsert_recovery_item({.id = std::to_string(n), .deletedAt = at}));
  }

  auto runs = store.list_runs();
  ASSERT_TRUE(runs) << runs.error().message;
  std::vector<std::string> ids;
  for (const auto& run : *runs) ids.push_back(run.id);
  std::vector<std::string> expected;
  // Runs are listed newest first and cut at 25: 29 down to 5.
  for (int n = 29; n >= 5; --n) expected.push_back(std::to_string(n));
  EXPECT_EQ(ids, expected);

  auto items = store.list_recovery_items();
  ASSERT_TRUE(items) << items.error().message;
  ids.clear();
  for (const auto& item : *items) ids.push_back(item.id);
  expected.clear();
  // Recovery items are listed newest first and cut at 100: 149 down to 50.
  for (int n = 149; n >= 50; --n) expected.push_back(std::to_string(n));
  EXPECT_EQ(ids, expected);
}

// Restored items must not push those still in quarantine out of the bound,
// and every row is found by its id, however old.
TEST_F(StoreTest, ItemsInQuarantineComeFirstAndAnyRowIsFoundById) {
  const date_time base = instant("2025-03-04T09:15:27Z");
  for (std::int64_t n = 0; n < 101; ++n) {
    RecoveryItem item{.id = std::to_string(n), .deletedAt = {base.seconds + n, 0}};
    // Odd ids are marked restored, all at one later restore time.
    if (n % 2 == 1) item.restoredAt = date_time{base.seconds + 500, 0};
    ASSERT_TRUE(store.upsert_recovery_item(item));
  }
  ASSERT_TRUE(store.save_run({.id = "run", .itemCount = 7}));

  auto items = store.list_recovery_items();
  ASSERT_TRUE(items) << items.error().message;
  std::vector<std::string> ids;
  for (const auto& item : *items) ids.push_back(item.id);
  std::vector<std::string> expected;
  // The 51 even ids still in quarantine come first, newest first. Odd ids fill the remaining 49
  // places, 99 down to 3, so id 1 is left out.
  for (int n = 100; n >= 0; n -= 2) expected.push_back(std::to_string(n));
  for (int n = 99; expected.size() < 100; n -= 2) expected.push_back(std::to_string(n));
  EXPECT_EQ(ids, expected);

  // Id 1, though left out of the list, is still found by its id.
  auto oldest = store.find_recovery_item("1");
  ASSERT_TRUE(oldest && *oldest);
  EXPECT_TRUE((*oldest)->restoredAt.has_value());
  // A missing id is an empty optional inside a successful result, not an error.
  EXPECT_FALSE(store.find_recovery_item("101").value());
  EXPECT_EQ(store.find_run("run").value()->itemCount, 7U);
  EXPECT_FALSE(store.find_run("other").value());
}

TEST_F(StoreTest, ListOrdersInstantsWithinOneSecondByTime) {
  // Fractions of zero to nine digits within one second, with neighbours on either side, must come
  // out in time order. 26.999999999 sorts below 27 although its text is longer.
  const char* saved[] = {"2025-03-04T09:15:27.5Z",       "2025-03-04T09:15:27Z",
                         "2025-03-04T09:15:27.1234567Z", "2025-03-04T09:15:28Z",
                         "2025-03-04T09:15:27.12Z",      "2025-03-04T09:15:26.999999999Z"};
  for (const char* text : saved) {
    ASSERT_TRUE(store.save_run({.id = text, .executedAt = instant(text)}));
  }
  auto runs = store.list_runs();
  ASSERT_TRUE(runs) << runs.error().message;
  std::vector<std::string> ids;
  for (const auto& run : *runs) ids.push_back(run.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"2025-03-04T09:15:28Z", "2025-03-04T09:15:27.5Z",
                                      "2025-03-04T09:15:27.1234567Z", "2025-03-04T09:15:27.12Z",
                                      "2025-03-04T09:15:27Z", "2025-03-04T09:15:26.999999999Z"}));
}

TEST_F(StoreTest, ListsReadPayloadsWithTheRecordRules) {
  {
    database db(store.db_path);
    // Rows inserted directly, not through the store. Their deleted_at columns hold '2' and '1',
    // and a still lists before b, so the order follows that column, not the payload.
    db.exec(R"(INSERT INTO recovery_items (id, deleted_at, payload) VALUES ('a', '2', '{"id":"a",)"
            R"("sourceRunId":"r","displayName":"d","originalPath":"/o","quarantinePath":"/q",)"
            R"("sizeBytes":5,"deletedAt":"2025-03-04T10:15:27+01:00","expiresAt":null,)"
            R"("restorable":true}'))");
    db.exec(
        R"(INSERT INTO recovery_items (id, deleted_at, payload) VALUES ('b', '1', '["b","r","d",)"
        R"("/o","/q",18446744073709551615,"2025-03-04T09:15:27Z",null,null,false]'))");
  }
  auto items = store.list_recovery_items();
  ASSERT_TRUE(items) << items.error().message;
  const date_time at = instant("2025-03-04T09:15:27Z");
  // Both items compare equal to the same deletedAt, because 10:15:27+01:00 is the instant
  // 09:15:27Z. expiresAt given as null reads as empty.
  EXPECT_EQ(*items, (std::vector<RecoveryItem>{{.id = "a",
                                                .sourceRunId = "r",
                                                .displayName = "d",
                                                .originalPath = "/o",
                                                .quarantinePath = "/q",
                                                .sizeBytes = 5,
                                                .deletedAt = at},
                                               {.id = "b",
                                                .sourceRunId = "r",
                                                .displayName = "d",
                                                .originalPath = "/o",
                                                .quarantinePath = "/q",
                                                .sizeBytes = 18446744073709551615ULL,
                                                .deletedAt = at,
                                                .restorable = false}}));
}

TEST_F(StoreTest, OneDamagedRowFailsTheWholeList) {
  // A valid row beside each damaged one.
  ASSERT_TRUE(store.save_run({.id = "good", .executedAt = instant("2030-01-01T00:00:00Z")}));
  // A valid item at the epoch, the oldest instant, which must not be what fails the list.
  ASSERT_TRUE(store.upsert_recovery_item({.id = "good", .deletedAt = {0, 0}}));

  struct Case {
    const char* what;
    std::string insert;
    std::function<std::string()> list;
    std::string message;
  };
  // Reduces a list call to its error text, or "(listed)" on success, so every case compares one
  // string.
  auto run_error = [&] {
    auto runs = store.list_runs();
    return runs ? std::string("(listed)") : runs.error().message;
  };
  auto item_error = [&] {
    auto items = store.list_recovery_items();
    return items ? std::string("(listed)") : items.error().message;
  };
  const std::string run_without_count =
      R"({"id":"r","planId":"p","mode":"demo","executedAt":"2025-03-04T09:15:27Z",)"
      R"("summary":"s","reclaimedBytes":1})";
  // A missing field is reported at the payload's closing brace, whose column equals the payload's
  // length. Variant names match case-sensitively; "Demo" ends at column 23. The short array's
  // closing bracket is at 16. Unlike settings, where a non-text payload counts as none, a blob
  // payload makes the list fail with SQLite's message.
  const Case cases[] = {
      {"run without itemCount", "INSERT INTO runs VALUES ('r', '1', '" + run_without_count + "')",
       run_error,
       "missing field `itemCount` at line 1 column " + std::to_string(run_without_count.size())},
      {"run with an unknown mode",
       R"(INSERT INTO runs VALUES ('r', '1', '{"id":"r","mode":"Demo"}'))", run_error,
       "unknown variant `Demo`, expected `focused` or `demo` at line 1 column 23"},
      {"run with a short array", R"(INSERT INTO runs VALUES ('r', '1', '["r","p","demo"]'))",
       run_error,
       "invalid length 3, expected struct ExecutionRun with 7 elements at line 1 column 16"},
      {"item with a repeated key",
       R"(INSERT INTO recovery_items VALUES ('i', '1', NULL, '{"id":"i","id":"i"}'))", item_error,
       "duplicate field `id` at line 1 column 14"},
      {"item payload as a blob", "INSERT INTO recovery_items VALUES ('i', '1', NULL, X'7B7D')",
       item_error, "datatype mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      database db(store.db_path);
      // Removes the previous case's damaged row, so each case lists one good row of each kind
      // beside one damaged row.
      db.exec("DELETE FROM runs WHERE id != 'good'; DELETE FROM recovery_items WHERE id != 'good'");
      db.exec(c.insert);
    }
    EXPECT_EQ(c.list(), c.message);
  }
}

TEST_F(StoreTest, ALockedDatabaseFailsAfterTheBusyWait) {
  ASSERT_TRUE(store.load_settings());
  struct Case {
    const char* what;
    const char* lock;
    std::function<result<void>()> call;
  };
  // A reserved lock blocks other writers but not readers, so the first case writes. An exclusive
  // lock blocks readers too, so a settings load is enough there.
  const Case cases[] = {
      {"write beside a reserved lock", "BEGIN IMMEDIATE",
       [&] { return store.record_usage_event("app_open", 0); }},
      {"settings beside an exclusive lock", "BEGIN EXCLUSIVE",
       [&]() -> result<void> {
         auto loaded = store.load_settings();
         // Drops the loaded value and keeps only success or the error, so both cases share one
         // signature.
         if (!loaded) return tl::make_unexpected(loaded.error());
         return {};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    database holder(store.db_path);
    holder.exec(c.lock);
    // On a thread of its own, so that a wait without bound fails the test
    // instead of hanging it: the lock is released after the deadline in any
    // case, which ends even an endless wait.
    const auto start = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async, c.call);
    const bool ended = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const auto waited = std::chrono::steady_clock::now() - start;
    // Released before get(): with the lock still held, a wait without bound would block get()
    // forever.
    holder.exec("ROLLBACK");
    const auto outcome = pending.get();
    ASSERT_TRUE(ended) << "still waiting after 20 s";
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "database is locked");
    // The bounds require a busy wait of several seconds that ends by itself, well within the
    // 20-second deadline.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::seconds(10));
  }
  database db(store.db_path);
  // The write that timed out left no row behind.
  EXPECT_EQ(db.value("SELECT count(*) FROM usage_events"), "0");
}

// A failed read is never taken for a missing row: storing the defaults then
// could replace settings that exist. A view stands in for a table whose read
// fails, while a write to it fails with another message.
TEST_F(StoreTest, LoadSettingsFailsWhenReadingTheRowFails) {
  {
    database db(store.db_path);
    // abs of the smallest 64-bit integer has no positive counterpart, so stepping the view's row
    // fails in SQLite with "integer overflow".
    db.exec(
        "DROP TABLE settings;"
        "CREATE VIEW settings AS SELECT 1 AS id, abs(-9223372036854775807 - 1) AS payload");
  }
  auto loaded = store.load_settings();
  ASSERT_FALSE(loaded);
  // Treating the failure as a missing row would have meant writing defaults into the view, which
  // fails with a different message. This message therefore shows the read error itself is
  // returned.
  EXPECT_EQ(loaded.error().message, "integer overflow");
}

TEST_F(StoreTest, AMissingTableFailsWithSQLitesMessage) {
  {
    database db(store.db_path);
    db.exec("DROP TABLE runs");
  }
  auto runs = store.list_runs();
  ASSERT_FALSE(runs);
  EXPECT_EQ(runs.error().message, "no such table: runs");
  // Writes fail the same way as reads, passing SQLite's text through unchanged.
  auto saved = store.save_run({.id = "r"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "no such table: runs");
}

}  // namespace
}  // namespace vantrel
