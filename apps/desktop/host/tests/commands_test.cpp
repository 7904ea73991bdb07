/*
 * Tests drive the host's commands end to end through the `host` fixture, which holds a home folder
 * with files to scan and a data folder with the store and quarantine. They cover argument checking
 * before any work, a scan–execute–restore round trip, the key order of answers, settings, the
 * recovery list bound, a poisoned lock, store failures after moves, usage events that cannot be
 * stored, and which paths a plan may move. Most tests compare the set of regular files under the
 * home before and after, to show that moved items came back. Store failures are produced by
 * running SQL on the database file between calls (renamed tables, aborting triggers) and undoing
 * it afterwards.
 */
#include <gtest/gtest.h>

#include <set>

#include "host_fixture.hpp"
#include "vantrel/core/json_read.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/texts.hpp"

namespace vantrel::testing {
namespace {

using nj = nlohmann::json;

// Holds relative paths of regular files only, and is empty when the root is missing. Empty folders
// left behind therefore do not change the comparison with `before`.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  if (!fs::exists(root)) return files;
  // With default options the iterator does not descend into linked folders, so a link's target is
  // not listed twice.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// Journals left under the quarantine, finished or not.
std::size_t journals_in(const fs::path& root) {
  std::size_t found = 0;
  // The root must exist, since the iterator throws on a missing folder. Any name containing
  // ".intent" counts.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().find(".intent") != std::string::npos) ++found;
  }
  return found;
}

using Dispatch = host;

TEST_F(Dispatch, RejectsBadArgumentsBeforeAnythingRuns) {
  struct Case {
    const char* command;
    invoke_arguments arguments;
    std::string expected;
  };
  // The cases cover a missing key, an array instead of an object, a variant in the wrong case,
  // null, a bytes payload, wrong types and lengths. They also include command names that differ
  // only by case, a trailing space or one letter, which shows names are matched exactly.
  const Case cases[] = {
      {"run_scan", nj::object(),
       "invalid args `mode` for command `run_scan`: command run_scan missing required key mode"},
      {"run_scan", nj::array(),
       "invalid args `mode` for command `run_scan`: command run_scan missing required key mode"},
      {"run_scan", nj{{"mode", "Demo"}},
       "invalid args `mode` for command `run_scan`: unknown variant `Demo`, expected `focused` or "
       "`demo`"},
      {"run_scan", nj{{"mode", nullptr}},
       "invalid args `mode` for command `run_scan`: invalid type: null, expected string or map"},
      {"run_scan", raw_payload{1, 2},
       "invalid args `mode` for command `run_scan`: command run_scan expected a value for key "
       "mode but the IPC call used a bytes payload"},
      {"execute_plan", nj{{"plan", "x"}},
       "invalid args `plan` for command `execute_plan`: invalid type: string \"x\", expected "
       "struct Plan"},
      {"execute_plan", nj{{"plan", nj::array()}},
       "invalid args `plan` for command `execute_plan`: invalid length 0, expected struct Plan "
       "with 7 elements"},
      {"restore_recovery_item", nj{{"id", 5}},
       "invalid args `id` for command `restore_recovery_item`: invalid type: integer `5`, "
       "expected a string"},
      {"update_settings", nj{{"settings", {{"language", nullptr}}}},
       "invalid args `settings` for command `update_settings`: invalid type: null, expected a "
       "string"},
      {"update_settings", nj{{"settings", 1}},
       "invalid args `settings` for command `update_settings`: invalid type: integer `1`, "
       "expected struct AppSettings"},
      {"Run_scan", nj{{"mode", "demo"}}, "Command Run_scan not found"},
      {"run_scan ", nj{{"mode", "demo"}}, "Command run_scan  not found"},
      {"run_sca", nj{{"mode", "demo"}}, "Command run_sca not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = call(c.command, c.arguments);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, c.expected);
  }
  // Nothing was scanned, stored or moved.
  EXPECT_EQ(ok("usage_stats")["totalScans"], 0);
  EXPECT_EQ(ok("bootstrap_payload")["settings"], nj::parse(AppSettings::defaults().to_json()));
}

// The bound is the text reader's: up to it the readers answer as usual.
TEST_F(Dispatch, RefusesArgumentsNestedDeeperThanTheTextReaderTakes) {
  // Builds `mode` as `levels` nested arrays. For example, `nested(3)` wraps `[]` twice to give
  // `[[[]]]`.
  const auto nested = [](std::size_t levels) {
    nj value = nj::array();
    for (std::size_t level = 1; level < levels; ++level) value = nj::array({std::move(value)});
    return invoke_arguments(nj{{"mode", std::move(value)}});
  };
  // At the bound the text reader parses the value, so the type check answers. One level deeper,
  // the reader's own refusal comes back instead.
  EXPECT_EQ(call("run_scan", nested(json::max_nesting)).text,
            "invalid args `mode` for command `run_scan`: invalid type: sequence, expected string "
            "or map");
  EXPECT_EQ(call("run_scan", nested(json::max_nesting + 1)).text,
            "invalid args `mode` for command `run_scan`: the value is nested deeper than 128 "
            "levels");
}

TEST_F(Dispatch, SelectedItemIdsMustBeAListOfTexts) {
  // A plan from a real scan, so that only `selectedItemIds` is wrong in each call.
  const nj plan = ok("run_scan", {{"mode", "focused"}})["plan"];
  struct Case {
    nj ids;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", "invalid type: string \"abc\", expected a sequence"},
      {nj::array({1}), "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto answer =
        call("execute_plan", invoke_arguments(nj{{"plan", plan}, {"selectedItemIds", c.ids}}));
    EXPECT_EQ(answer.text,
              "invalid args `selectedItemIds` for command `execute_plan`: " + c.expected);
  }
  // A refused selection moves nothing into quarantine.
  EXPECT_EQ(files_under(env.data() / "quarantine").size(), 0u);
}

TEST_F(Dispatch, CommandsWithoutArgumentsIgnoreWhateverComes) {
  // A bytes payload, an object with unknown keys and a bare number are each accepted by commands
  // that take no arguments.
  EXPECT_TRUE(call("usage_stats", invoke_arguments(raw_payload{9})).resolved);
  EXPECT_TRUE(call("usage_stats", R"({"anything":[1,{}]})").resolved);
  EXPECT_TRUE(call("bootstrap_payload", "42").resolved);
}

using Commands = host;

TEST_F(Commands, ScanExecuteAndRestoreRoundTrip) {
  const auto before = files_under(env.home());
  const nj scan = ok("run_scan", {{"mode", "focused"}, {"extra", "ignored"}});
  const nj& plan = scan["plan"];
  // The fixture's home yields two plan items, which the rest of the test relies on.
  ASSERT_EQ(plan["items"].size(), 2u);
  // The rewrite has no endpoint here: the rule texts stay and the warning is last.
  EXPECT_EQ(scan["report"]["warnings"].back(),
            std::string(english_text("scan.warning.llmUnavailable")));

  // Only the selected item moves.
  const std::string first = plan["items"][0]["id"];
  nj result = ok("execute_plan", {{"plan", plan}, {"selectedItemIds", {first}}});
  ASSERT_EQ(result["recovery"].size(), 1u);
  EXPECT_EQ(result["run"]["itemCount"], 1);
  EXPECT_EQ(files_under(env.home()).size(), before.size() - 1);

  // Without a selection, every quarantine item that is still there moves.
  nj rest = ok("execute_plan", {{"plan", plan}, {"selectedItemIds", nullptr}});
  EXPECT_EQ(rest["recovery"].size(), 1u);
  EXPECT_EQ(rest["skipped"].size(), 1u);
  EXPECT_TRUE(files_under(env.home()).empty());

  // Each run's item restores once; a second restore answers with the already-restored text.
  for (const auto* moved : {&result, &rest}) {
    const std::string id = (*moved)["recovery"][0]["id"];
    nj restored = ok("restore_recovery_item", {{"id", id}});
    EXPECT_FALSE(restored["restoredAt"].is_null());
    auto again = call("restore_recovery_item", invoke_arguments(nj{{"id", id}}));
    EXPECT_EQ(again.text, english_text("recovery.error.alreadyRestored"));
  }
  EXPECT_EQ(files_under(env.home()), before);

  const nj stats = ok("usage_stats");
  // One scan, two executions and two restores, with the bytes of both executions added together.
  EXPECT_EQ(stats["totalScans"], 1);
  EXPECT_EQ(stats["totalExecutions"], 2);
  EXPECT_EQ(stats["totalRestores"], 2);
  EXPECT_EQ(stats["totalReclaimedBytes"], 2 * large + 1);

  const nj boot = ok("bootstrap_payload");
  EXPECT_EQ(boot["history"].size(), 2u);
  EXPECT_EQ(boot["recovery"].size(), 2u);
  for (const auto& item : boot["recovery"]) EXPECT_FALSE(item["restoredAt"].is_null());
}

// The answers are texts whose key order is part of the contract; the parsed
// values the other tests compare would not notice a reordering.
TEST_F(Commands, AnswersKeepTheirKeysInDeclarationOrder) {
  struct Case {
    const char* command;
    const char* arguments;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"run_scan", R"({"mode":"focused"})", {"report", "plan"}},
      {"bootstrap_payload",
       "{}",
       {"targets", "history", "recovery", "permissions", "settings", "llm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = call(c.command, c.arguments);
    ASSERT_TRUE(answer.resolved) << answer.text;
    // Ordered parsing keeps the keys in the order of the text, where plain `nj` would sort them.
    const auto parsed = nlohmann::ordered_json::parse(answer.text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(Commands, SettingsAreStoredAndUsedByTheNextCommands) {
  // An empty settings object gives the defaults back, so absent fields take their default values.
  EXPECT_EQ(ok("update_settings", {{"settings", nj::object()}}),
            nj::parse(AppSettings::defaults().to_json()));
  const nj changed =
      ok("update_settings", {{"settings", {{"language", "ja"}, {"safeModeOnly", false}}}});
  EXPECT_EQ(changed["language"], "ja");

  // A negative retention is refused. The stored settings stay those of `changed`, as checked
  // below.
  auto refused = call("update_settings", R"({"settings":{"quarantineRetentionDays":-1}})");
  EXPECT_FALSE(refused.resolved);

  const nj boot = ok("bootstrap_payload");
  EXPECT_EQ(boot["settings"], changed);
  // Both the permission notes and, later, the scan warning come in the stored language.
  EXPECT_EQ(boot["permissions"]["notes"][0],
            std::string(translate("ja", "permissions.note.standard")));
  EXPECT_EQ(*state->store.load_settings(), *json::from_value<AppSettings>(changed));

  const nj scan = ok("run_scan", {{"mode", "focused"}});
  EXPECT_EQ(scan["report"]["warnings"].back(),
            std::string(translate("ja", "scan.warning.llmUnavailable")));
}

// Restore finds an item by id among all records, and the list shows those
// still in quarantine before restored ones, so no item is ever out of reach.
TEST_F(Commands, EveryItemOfARunLargerThanTheListCanBeRestored) {
  // 120 one-byte files in Downloads: more items than the recovery list shows.
  nj items = nj::array();
  for (int i = 0; i < 120; ++i) {
    const std::string name = "f" + std::to_string(i);
    items.push_back(plan_item(name, env.file("Downloads/" + name, 1)));
  }
  const auto before = files_under(env.home());
  ASSERT_EQ(ok("execute_plan", {{"plan", plan_of(items)}})["recovery"].size(), 120u);

  const nj shown = ok("bootstrap_payload")["recovery"];
  ASSERT_EQ(shown.size(), 100u);
  // Restores the 100 shown. The list then puts the 20 still in quarantine first, followed by 80
  // restored ones, which is what the index check below expects.
  for (const auto& item : shown) ok("restore_recovery_item", {{"id", item["id"]}});
  const nj rest = ok("bootstrap_payload")["recovery"];
  ASSERT_EQ(rest.size(), 100u);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    EXPECT_EQ(rest[i]["restoredAt"].is_null(), i < 20) << i;
    if (i < 20) ok("restore_recovery_item", {{"id", rest[i]["id"]}});
  }
  // All 120 files are back under the home.
  EXPECT_EQ(files_under(env.home()), before);
  EXPECT_EQ(call("restore_recovery_item", R"({"id":"none"})").text,
            english_text("recovery.error.notFound"));
}

TEST_F(Commands, PoisonedLockFailsEveryCommandButUsageStats) {
  ok("update_settings", {{"settings", {{"language", "ko"}}}});
  // From here each command that takes the lock answers with the poisoned text.
  poison();
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(call("run_scan", R"({"mode":"demo"})").text, poisoned);
  EXPECT_EQ(call("bootstrap_payload").text, poisoned);
  EXPECT_EQ(call("check_for_updates").text, poisoned);
  EXPECT_EQ(call("update_settings", R"({"settings":{}})").text, poisoned);
  // A plan array with the 7 elements the reader expects, so the call gets past its argument check
  // and meets the lock.
  EXPECT_EQ(call("execute_plan", R"({"plan":["p","r","2025-03-04T09:15:27Z",[],0,0,0]})").text,
            poisoned);
  // Not found answers in English, since the language cannot be read.
  EXPECT_EQ(call("restore_recovery_item", R"({"id":"none"})").text,
            english_text("recovery.error.notFound"));
  // `usage_stats` still resolves, and arguments it does not take are ignored.
  EXPECT_TRUE(call("usage_stats", R"({"x":1})").resolved);
  // The settings were stored before the lock refused them.
  EXPECT_EQ(state->store.load_settings()->language, "en");
}

// When the store fails after items were moved, no moved item may be left
// without a stored recovery item: those not stored are moved back.
TEST_F(Commands, StoreFailureAfterMovingKeepsEveryItemRestorable) {
  struct Case {
    const char* what;
    const char* break_store;
    const char* repair_store;
    std::size_t stored_items;
    bool run_stored;  // the run's row then counts the stored items
  };
  // With runs gone, neither the row nor the items are stored and all items go back. With
  // recovery_items gone, the row is stored and corrected to count none.
  const Case cases[] = {
      {"runs table gone", "ALTER TABLE runs RENAME TO runs_away",
       "ALTER TABLE runs_away RENAME TO runs", 0, false},
      {"recovery table gone", "ALTER TABLE recovery_items RENAME TO away",
       "ALTER TABLE away RENAME TO recovery_items", 0, true},
  };
  const auto before = files_under(env.home());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const nj plan = ok("run_scan", {{"mode", "focused"}})["plan"];
    const std::size_t runs_before = state->store.list_runs()->size();
    run_sql(state->store.db_path, c.break_store);
    auto answer = call("execute_plan", invoke_arguments(nj{{"plan", plan}}));
    run_sql(state->store.db_path, c.repair_store);
    EXPECT_FALSE(answer.resolved);
    EXPECT_NE(answer.text.find("no such table"), std::string::npos) << answer.text;
    // This text would mean the run's row could not be rewritten. Its absence shows the correction
    // was stored.
    EXPECT_EQ(answer.text.find("could not be corrected"), std::string::npos) << answer.text;

    // The stored history tells what stayed moved, not what was moved first.
    const auto runs = state->store.list_runs();
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), runs_before + (c.run_stored ? 1 : 0));
    if (c.run_stored) {
      EXPECT_EQ(runs->front().itemCount, c.stored_items);
      // No bytes are counted when no item stayed moved.
      EXPECT_EQ(runs->front().reclaimedBytes, c.stored_items == 0 ? 0 : 2 * large + 1);
      EXPECT_EQ(runs->front().summary, run_summary("en", c.stored_items));
    }

    auto stored = state->store.list_recovery_items();
    ASSERT_TRUE(stored);
    std::size_t in_quarantine = 0;
    for (const auto& item : *stored) {
      if (!item.restoredAt) ++in_quarantine;
    }
    EXPECT_EQ(in_quarantine, c.stored_items);
    // When nothing was recorded, the answer says the items were moved back, the home is as before
    // and the quarantine holds nothing.
    if (c.stored_items == 0) {
      EXPECT_NE(answer.text.find("moved back"), std::string::npos) << answer.text;
      EXPECT_EQ(files_under(env.home()), before);
      EXPECT_TRUE(fs::is_empty(env.data() / "quarantine"));
    }
    // Whatever was stored can be restored from the recovery list.
    for (const auto& item : *stored) {
      if (!item.restoredAt) ok("restore_recovery_item", {{"id", item.id}});
    }
    // `before` is taken once, so each case must leave the home exactly as it found it.
    EXPECT_EQ(files_under(env.home()), before);
  }
}

// The usage event comes after the work and its records: when only the event
// cannot be stored, each command still answers what it did, and the failure
// goes to the standard error stream.
TEST_F(Commands, AnEventThatCannotBeStoredLeavesTheAnswerAsItIs) {
  struct Case {
    const char* what;
    const char* break_store;
    const char* repair_store;
    const char* cause;
  };
  const Case cases[] = {
      {"a full disk",
       "CREATE TRIGGER full BEFORE INSERT ON usage_events BEGIN "
       "SELECT RAISE(ABORT, 'database or disk is full'); END",
       "DROP TRIGGER full", "database or disk is full"},
      {"the table gone", "ALTER TABLE usage_events RENAME TO away",
       "ALTER TABLE away RENAME TO usage_events", "no such table: usage_events"},
  };
  const auto before = files_under(env.home());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The single line `record_usage` writes for an event the store refused.
    const auto line = [&c](const char* event) {
      return "The usage event \"" + std::string(event) + "\" could not be stored: " + c.cause
             + "\n";
    };
    run_sql(state->store.db_path, c.break_store);

    ::testing::internal::CaptureStderr();
    const nj scan = ok("run_scan", {{"mode", "focused"}});
    // Exactly one line per command, naming its event, while the command still answers.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line("scan_completed"));
    ASSERT_EQ(scan["plan"]["items"].size(), 2u);

    ::testing::internal::CaptureStderr();
    const nj executed = ok("execute_plan", {{"plan", scan["plan"]}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line("plan_executed"));
    ASSERT_EQ(executed["recovery"].size(), 2u);
    EXPECT_TRUE(files_under(env.home()).empty());
    // The stored run matches the one in the answer.
    EXPECT_EQ(state->store.list_runs()->front(), *json::from_value<ExecutionRun>(executed["run"]));
    // The journals are removed even though the event after them failed.
    EXPECT_EQ(journals_in(env.data() / "quarantine"), 0u);

    for (const auto& moved : executed["recovery"]) {
      ::testing::internal::CaptureStderr();
      const nj restored = ok("restore_recovery_item", {{"id", moved["id"]}});
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), line("recovery_restored"));
      EXPECT_FALSE(restored["restoredAt"].is_null());
      EXPECT_TRUE((*state->store.find_recovery_item(moved["id"].get<std::string>()))->restoredAt);
    }
    EXPECT_EQ(files_under(env.home()), before);
    EXPECT_EQ(journals_in(env.data() / "quarantine"), 0u);

    // After the repair the statistics are all zero. They count stored usage events, and none of
    // those were stored.
    run_sql(state->store.db_path, c.repair_store);
    const nj stats = ok("usage_stats");
    EXPECT_EQ(stats["totalScans"], 0);
    EXPECT_EQ(stats["totalExecutions"], 0);
    EXPECT_EQ(stats["totalRestores"], 0);
  }
}

// A plan from the page may name a file and, after it, the folder that held
// it. Both move; when neither can be recorded, undoing the folder's move
// first puts everything back, its other content included.
TEST_F(Commands, MovesBackNestedItemsLastFirst) {
  // An extra file, so the folder holds more than the planned file.
  env.file("Projects/web/dist/other.js", 1);
  const auto before = files_under(env.home());
  const fs::path folder = env.home() / "Projects/web/dist";
  // The file comes first in the plan and its folder after it.
  const nj plan = plan_of({plan_item("inner", folder / "bundle.js"), plan_item("outer", folder)});
  // With recovery_items renamed, neither moved item can be recorded, so both are moved back.
  run_sql(state->store.db_path, "ALTER TABLE recovery_items RENAME TO away");
  auto answer = call("execute_plan", invoke_arguments(nj{{"plan", plan}}));
  run_sql(state->store.db_path, "ALTER TABLE away RENAME TO recovery_items");
  EXPECT_FALSE(answer.resolved);
  // Moving the folder back first restores it with `other.js`, and `bundle.js` then returns into
  // it. The home therefore matches `before`.
  EXPECT_NE(answer.text.find("2 moved item(s) could not be recorded and were moved back"),
            std::string::npos)
      << answer.text;
  EXPECT_EQ(answer.text.find("remain in quarantine"), std::string::npos) << answer.text;
  EXPECT_EQ(files_under(env.home()), before);
}

// When even the run's row cannot be corrected the answer says so, and its
// journal stays, so that the next start corrects it.
TEST_F(Commands, ARunRowThatCannotBeCorrectedIsNamedAndCorrectedAtTheNextStart) {
  const nj plan = ok("run_scan", {{"mode", "focused"}})["plan"];
  // Besides the missing recovery table, a trigger aborts every update of runs, so the row still
  // counts both items.
  run_sql(state->store.db_path,
          "ALTER TABLE recovery_items RENAME TO away;"
          "CREATE TRIGGER keep BEFORE UPDATE ON runs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto answer = call("execute_plan", invoke_arguments(nj{{"plan", plan}}));
  run_sql(state->store.db_path, "ALTER TABLE away RENAME TO recovery_items; DROP TRIGGER keep");
  EXPECT_FALSE(answer.resolved);
  EXPECT_NE(answer.text.find("2 moved item(s) could not be recorded and were moved back"),
            std::string::npos)
      << answer.text;
  EXPECT_NE(answer.text.find("The stored run still counts 2 moved item(s) and could not be "
                             "corrected"),
            std::string::npos)
      << answer.text;
  EXPECT_EQ(state->store.list_runs()->front().itemCount, 2U);

  // The start finds the journal left behind and rewrites the run's row to count no items.
  auto restarted = start_up();
  ASSERT_TRUE(restarted) << restarted.error().message;
  const auto run = state->store.list_runs()->front();
  EXPECT_EQ(run.itemCount, 0U);
  EXPECT_EQ(run.summary, run_summary("en", 0));
  // The journal and the run folder are gone, so the quarantine holds no files.
  EXPECT_EQ(files_under(env.data() / "quarantine"), std::set<std::string>{});
}

// A restored item whose record cannot be stored goes back into quarantine, so
// that its record stays true and a retry can restore it.
TEST_F(Commands, ARestoreWhoseRecordCannotBeStoredPutsTheItemBack) {
  const nj plan = ok("run_scan", {{"mode", "focused"}})["plan"];
  const nj moved = ok("execute_plan", {{"plan", plan}})["recovery"][0];
  // The trigger aborts the update that would mark the item restored. The restore then answers with
  // the trigger's text.
  run_sql(state->store.db_path,
          "CREATE TRIGGER keep BEFORE UPDATE ON recovery_items BEGIN "
          "SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(call("restore_recovery_item", invoke_arguments(nj{{"id", moved["id"]}})).text,
            "refused");
  // The item is back in quarantine, its original place is empty, and its record is not marked
  // restored.
  EXPECT_TRUE(fs::exists(moved["quarantinePath"].get<std::string>()));
  EXPECT_FALSE(fs::exists(moved["originalPath"].get<std::string>()));
  EXPECT_FALSE((*state->store.find_recovery_item(moved["id"].get<std::string>()))->restoredAt);

  run_sql(state->store.db_path, "DROP TRIGGER keep");
  // With the trigger gone, the same restore succeeds.
  ok("restore_recovery_item", {{"id", moved["id"]}});
  EXPECT_TRUE(fs::exists(moved["originalPath"].get<std::string>()));
}

// The page could send any path: only what a scan could have found moves.
TEST_F(Commands, MovesOnlyWhatAScanCouldHaveFound) {
  // The data folder lies inside a target here, as it does where the
  // platform's local application data folder is one.
  setenv("LOCALAPPDATA", (env.root() / "data").c_str(), 1);
  // A file outside every target, and a link inside Projects that leads to its folder.
  const fs::path secret = env.file(".ssh/id", 1);
  fs::create_directory_symlink(env.home() / ".ssh", env.home() / "Projects/keys");
  const fs::path projects = env.home() / "Projects";
  const std::string outside(outside_walked_folders);
  const std::string data_folder =
      "The program's data folder, what it holds and what holds it are never moved";
  struct Case {
    const char* what;
    std::string path;
    std::string cause;  // empty when it moves
  };
  // ".." and "." parts make the path not plain, so it lies outside every root. The link case gets
  // the standard ELOOP message. Since `LOCALAPPDATA` points at the folder holding the data folder,
  // that folder is a target itself and is refused for holding the data folder.
  const Case cases[] = {
      {"up and out of a target", (projects / "../.ssh/id").string(), outside},
      {"a dot part", (projects / "./web/dist").string(), outside},
      {"outside every target", secret.string(), outside},
      {"through a link", (projects / "keys/id").string(), "Too many levels of symbolic links"},
      {"the database", (env.data() / "vantrel.db").string(), data_folder},
      {"the data folder", env.data().string(), data_folder},
      {"a target holding the data folder", (env.root() / "data").string(), data_folder},
      {"inside a target", (projects / "web/dist").string(), ""},
      {"a target itself", env.file("Downloads/setup.exe", 1).parent_path().string(), ""},
  };
  nj items = nj::array();
  std::vector<std::string> refused;
  std::vector<std::string> causes;
  for (const auto& c : cases) {
    // All cases go into one plan. The refused ones are expected in `skipped` in plan order, with
    // their causes alongside.
    items.push_back(plan_item(c.what, c.path));
    if (c.cause.empty()) continue;
    refused.push_back(c.path);
    causes.push_back(c.cause);
  }
  const nj result = ok("execute_plan", {{"plan", plan_of(items)}});
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(result["skipped"], nj(refused));
  // A missing `skippedCauses` key reads as null and so fails the comparison.
  EXPECT_EQ(result.value("skippedCauses", nj()), nj(causes));
  // Only the two cases with an empty cause move.
  EXPECT_EQ(result["recovery"].size(), 2u);
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(env.data() / "vantrel.db"));
}

}  // namespace
}  // namespace vantrel::testing
