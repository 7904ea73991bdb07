#include <gtest/gtest.h>

#include <set>

#include "host_fixture.hpp"
#include "vantrel/core/json_read.hpp"
#include "vantrel/core/texts.hpp"

namespace vantrel::testing {
namespace {

using nj = nlohmann::json;

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

using Dispatch = host;

TEST_F(Dispatch, RejectsBadArgumentsBeforeAnythingRuns) {
  struct Case {
    const char* command;
    invoke_arguments arguments;
    std::string expected;
  };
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
  const auto nested = [](std::size_t levels) {
    nj value = nj::array();
    for (std::size_t level = 1; level < levels; ++level) value = nj::array({std::move(value)});
    return invoke_arguments(nj{{"mode", std::move(value)}});
  };
  EXPECT_EQ(call("run_scan", nested(json::max_nesting)).text,
            "invalid args `mode` for command `run_scan`: invalid type: sequence, expected string "
            "or map");
  EXPECT_EQ(call("run_scan", nested(json::max_nesting + 1)).text,
            "invalid args `mode` for command `run_scan`: the value is nested deeper than 128 "
            "levels");
}

TEST_F(Dispatch, SelectedItemIdsMustBeAListOfTexts) {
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
  EXPECT_EQ(files_under(env.data() / "quarantine").size(), 0u);
}

TEST_F(Dispatch, CommandsWithoutArgumentsIgnoreWhateverComes) {
  EXPECT_TRUE(call("usage_stats", invoke_arguments(raw_payload{9})).resolved);
  EXPECT_TRUE(call("usage_stats", R"({"anything":[1,{}]})").resolved);
  EXPECT_TRUE(call("bootstrap_payload", "42").resolved);
}

using Commands = host;

TEST_F(Commands, ScanExecuteAndRestoreRoundTrip) {
  const auto before = files_under(env.home());
  const nj scan = ok("run_scan", {{"mode", "focused"}, {"extra", "ignored"}});
  const nj& plan = scan["plan"];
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

  for (const auto* moved : {&result, &rest}) {
    const std::string id = (*moved)["recovery"][0]["id"];
    nj restored = ok("restore_recovery_item", {{"id", id}});
    EXPECT_FALSE(restored["restoredAt"].is_null());
    auto again = call("restore_recovery_item", invoke_arguments(nj{{"id", id}}));
    EXPECT_EQ(again.text, english_text("recovery.error.alreadyRestored"));
  }
  EXPECT_EQ(files_under(env.home()), before);

  const nj stats = ok("usage_stats");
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
    const auto parsed = nlohmann::ordered_json::parse(answer.text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(Commands, SettingsAreStoredAndUsedByTheNextCommands) {
  EXPECT_EQ(ok("update_settings", {{"settings", nj::object()}}),
            nj::parse(AppSettings::defaults().to_json()));
  const nj changed =
      ok("update_settings", {{"settings", {{"language", "ja"}, {"safeModeOnly", false}}}});
  EXPECT_EQ(changed["language"], "ja");

  auto refused = call("update_settings", R"({"settings":{"quarantineRetentionDays":-1}})");
  EXPECT_FALSE(refused.resolved);

  const nj boot = ok("bootstrap_payload");
  EXPECT_EQ(boot["settings"], changed);
  EXPECT_EQ(boot["permissions"]["notes"][0],
            std::string(translate("ja", "permissions.note.standard")));
  EXPECT_EQ(*state->store.load_settings(), *json::from_value<AppSettings>(changed));

  const nj scan = ok("run_scan", {{"mode", "focused"}});
  EXPECT_EQ(scan["report"]["warnings"].back(),
            std::string(translate("ja", "scan.warning.llmUnavailable")));
}

TEST_F(Commands, RestoreFindsOnlyTheNewestHundredItems) {
  for (int i = 0; i < 101; ++i) {
    RecoveryItem item{.id = "item-" + std::to_string(i),
                      .sourceRunId = "run",
                      .displayName = "d",
                      .originalPath = (env.home() / ("gone-" + std::to_string(i))).string(),
                      .quarantinePath = (env.root() / "nowhere").string(),
                      .sizeBytes = 1,
                      .deletedAt = {1'700'000'000 + i, 0},
                      .expiresAt = std::nullopt};
    ASSERT_TRUE(state->store.upsert_recovery_item(item));
  }
  EXPECT_EQ(call("restore_recovery_item", R"({"id":"item-0"})").text,
            english_text("recovery.error.notFound"));
  EXPECT_EQ(call("restore_recovery_item", R"({"id":"item-1"})").text,
            english_text("recovery.error.sourceMissing"));
  EXPECT_EQ(call("restore_recovery_item", R"({"id":"ITEM-1"})").text,
            english_text("recovery.error.notFound"));
}

TEST_F(Commands, PoisonedLockFailsEveryCommandButUsageStats) {
  ok("update_settings", {{"settings", {{"language", "ko"}}}});
  poison();
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(call("run_scan", R"({"mode":"demo"})").text, poisoned);
  EXPECT_EQ(call("bootstrap_payload").text, poisoned);
  EXPECT_EQ(call("check_for_updates").text, poisoned);
  EXPECT_EQ(call("update_settings", R"({"settings":{}})").text, poisoned);
  EXPECT_EQ(call("execute_plan", R"({"plan":["p","r","2025-03-04T09:15:27Z",[],0,0,0]})").text,
            poisoned);
  // Not found answers in English, since the language cannot be read.
  EXPECT_EQ(call("restore_recovery_item", R"({"id":"none"})").text,
            english_text("recovery.error.notFound"));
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
  };
  const Case cases[] = {
      {"runs table gone", "ALTER TABLE runs RENAME TO runs_away",
       "ALTER TABLE runs_away RENAME TO runs", 0},
      {"recovery table gone", "ALTER TABLE recovery_items RENAME TO away",
       "ALTER TABLE away RENAME TO recovery_items", 0},
      {"usage table gone", "ALTER TABLE usage_events RENAME TO away",
       "ALTER TABLE away RENAME TO usage_events", 2},
  };
  const auto before = files_under(env.home());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const nj plan = ok("run_scan", {{"mode", "focused"}})["plan"];
    run_sql(state->store.db_path, c.break_store);
    auto answer = call("execute_plan", invoke_arguments(nj{{"plan", plan}}));
    run_sql(state->store.db_path, c.repair_store);
    EXPECT_FALSE(answer.resolved);
    EXPECT_NE(answer.text.find("no such table"), std::string::npos) << answer.text;

    auto stored = state->store.list_recovery_items();
    ASSERT_TRUE(stored);
    std::size_t in_quarantine = 0;
    for (const auto& item : *stored) {
      if (!item.restoredAt) ++in_quarantine;
    }
    EXPECT_EQ(in_quarantine, c.stored_items);
    if (c.stored_items == 0) {
      EXPECT_NE(answer.text.find("moved back"), std::string::npos) << answer.text;
      EXPECT_EQ(files_under(env.home()), before);
    }
    // Whatever was stored can be restored from the recovery list.
    for (const auto& item : *stored) {
      if (!item.restoredAt) ok("restore_recovery_item", {{"id", item.id}});
    }
    EXPECT_EQ(files_under(env.home()), before);
  }
}

// A plan from the page may name a file and, after it, the folder that held
// it. Both move; when neither can be recorded, undoing the folder's move
// first puts everything back, its other content included.
TEST_F(Commands, MovesBackNestedItemsLastFirst) {
  env.file("Projects/web/dist/other.js", 1);
  const auto before = files_under(env.home());
  const fs::path folder = env.home() / "Projects/web/dist";
  auto item = [](const char* id, const fs::path& path) {
    return nj{{"id", id},
              {"findingId", id},
              {"name", id},
              {"path", path},
              {"expectedBytes", 1},
              {"action", "quarantine"},
              {"risk", "safe"},
              {"requiresElevation", false},
              {"recoverable", true},
              {"explanation", ""}};
  };
  const nj plan = {{"id", "p"},
                   {"reportId", "r"},
                   {"generatedAt", "2025-03-04T09:15:27Z"},
                   {"items", {item("inner", folder / "bundle.js"), item("outer", folder)}},
                   {"totalRecoverableBytes", 2},
                   {"safeItemCount", 2},
                   {"guidedItemCount", 0}};
  run_sql(state->store.db_path, "ALTER TABLE recovery_items RENAME TO away");
  auto answer = call("execute_plan", invoke_arguments(nj{{"plan", plan}}));
  run_sql(state->store.db_path, "ALTER TABLE away RENAME TO recovery_items");
  EXPECT_FALSE(answer.resolved);
  EXPECT_NE(answer.text.find("2 moved item(s) could not be recorded and were moved back"),
            std::string::npos)
      << answer.text;
  EXPECT_EQ(answer.text.find("remain in quarantine"), std::string::npos) << answer.text;
  EXPECT_EQ(files_under(env.home()), before);
}

}  // namespace
}  // namespace vantrel::testing
