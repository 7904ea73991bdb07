// Runs and restores killed midway, as a user closing the program, a crash or
// a power cut would end them, and the start that follows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <set>

#include "host_fixture.hpp"
#include "vantrel/core/checked_move.hpp"
#include "vantrel/core/datetime.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/run_folders.hpp"
#include "vantrel/core/uuid.hpp"
#include "vantrel/host/commands.hpp"
#include "vantrel/testing/immutable_folder.hpp"
#include "vantrel/testing/run_command.hpp"

extern char** environ;

namespace vantrel::testing {
namespace {

using nj = nlohmann::json;

struct finished {
  bool killed = false;
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A driver process, started in the environment that `env` set, with the
// test-only library `preloaded` and its `settings` (environment variables).
struct driver {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
};

driver start_driver(const temp_environment& env, std::vector<std::string> args,
                    const char* preloaded = nullptr,
                    const std::vector<std::string>& settings = {}) {
  std::vector<std::string> vars;
  bool asan_options = false;
  for (char** var = environ; *var != nullptr; ++var) vars.emplace_back(*var);
  if (preloaded != nullptr) {
    // The library comes first in the library list, where the address
    // sanitizer wants to be; it does not mind if told so.
    for (auto& var : vars) {
      if (var.starts_with("ASAN_OPTIONS=")) {
        var += ":verify_asan_link_order=0";
        asan_options = true;
      }
    }
    if (!asan_options) vars.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
    vars.push_back(std::string("LD_PRELOAD=") + preloaded);
    vars.insert(vars.end(), settings.begin(), settings.end());
  }
  args.insert(args.begin(), VANTREL_INVOKE);
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
  };
  auto argv = pointers(args);
  auto envp = pointers(vars);

  // Drivers may run side by side: each writes files of its own.
  static int started = 0;
  ++started;
  driver result{.pid = -1,
                .out = env.root() / ("out-" + std::to_string(started)),
                .err = env.root() / ("err-" + std::to_string(started))};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, result.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, result.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (posix_spawn(&result.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    result.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

finished finish(const driver& started) {
  finished result;
  if (started.pid < 0) return result;
  int status = 0;
  waitpid(started.pid, &status, 0);
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_text(started.out);
  result.err = read_text(started.err);
  return result;
}

// Runs the driver to its end. With `kill_at`, the process is killed right
// after that many renames; with `kill_before_journal`, right before it puts
// its first journal in place.
finished invoke(const temp_environment& env, std::vector<std::string> args, int kill_at = 0,
                bool kill_before_journal = false) {
  if (kill_at == 0 && !kill_before_journal) return finish(start_driver(env, std::move(args)));
  std::vector<std::string> settings{"VANTREL_KILL_AT_RENAME=" + std::to_string(kill_at)};
  if (kill_before_journal) settings.emplace_back("VANTREL_KILL_BEFORE_RENAME=1");
  return finish(start_driver(env, std::move(args), VANTREL_KILL_AT_RENAME, settings));
}

// Thirty items below Projects, every third a folder with content.
nj thirty_items(const temp_environment& env) {
  nj items = nj::array();
  for (int i = 0; i < 30; ++i) {
    const fs::path folder = fs::path("Projects") / ("p" + std::to_string(i));
    fs::path path;
    if (i % 3 == 0) {
      env.file(folder / "dist" / "app.js", static_cast<std::uintmax_t>(i) + 1);
      env.file(folder / "dist" / "maps" / "app.js.map", 7);
      path = env.home() / folder / "dist";
    } else {
      path = env.file(folder / ("out" + std::to_string(i) + ".bin"), 100);
    }
    items.push_back(plan_item("item" + std::to_string(i), path));
  }
  return items;
}

bool present(const std::string& path) {
  return fs::exists(fs::symlink_status(path));
}

std::size_t journals_under(const fs::path& root) {
  std::size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".intent") ++found;
  }
  return found;
}

// After the start that follows a kill: no journal is left, every item of the
// plan is at its place or in quarantine with a record, every record agrees
// with the disk, and the run's row counts `run_items` as moved. Answers the
// records of the items in quarantine.
std::vector<RecoveryItem> check_agreement(const temp_environment& env, const nj& items,
                                          std::size_t run_items) {
  EXPECT_EQ(journals_under(env.data() / "quarantine"), 0u);
  const Store store = Store::open(env.data()).value();
  auto records = store.list_recovery_items();
  EXPECT_TRUE(records);
  std::vector<RecoveryItem> in_quarantine;
  for (const auto& record : records.value_or(std::vector<RecoveryItem>{})) {
    if (record.restoredAt) {
      EXPECT_FALSE(present(record.quarantinePath)) << record.quarantinePath;
      EXPECT_TRUE(present(record.originalPath)) << record.originalPath;
    } else {
      EXPECT_TRUE(present(record.quarantinePath)) << record.quarantinePath;
      EXPECT_FALSE(present(record.originalPath)) << record.originalPath;
      in_quarantine.push_back(record);
    }
  }
  for (const auto& item : items) {
    const std::string path = item["path"];
    const bool recorded =
        std::any_of(in_quarantine.begin(), in_quarantine.end(),
                    [&](const auto& record) { return record.originalPath == path; });
    EXPECT_NE(present(path), recorded) << path;
  }
  auto runs = store.list_runs();
  EXPECT_TRUE(runs && !runs->empty());
  if (runs && !runs->empty()) {
    EXPECT_EQ(runs->front().itemCount, run_items);
  }
  return in_quarantine;
}

void restore_all(const std::vector<RecoveryItem>& items) {
  auto state = start_up();
  ASSERT_TRUE(state) << state.error().message;
  for (const auto& item : items) {
    auto restored = restore_recovery_item(**state, item.id);
    EXPECT_TRUE(restored) << restored.error().message;
  }
}

// Killed after the first, a middle and the last move. The first item's place
// is taken before the next start, so that it cannot go back and must get its
// record instead; every other moved item goes back.
TEST(Interrupted, AKilledRunLeavesEveryItemAtItsPlaceOrRecorded) {
  for (int kill_at : {1, 15, 30}) {
    SCOPED_TRACE(kill_at);
    temp_environment env;
    const nj items = thirty_items(env);
    const auto before = files_and_sizes(env.home());

    const auto run = invoke(env, {"execute_plan", nj{{"plan", plan_of(items)}}.dump()}, kill_at);
    ASSERT_TRUE(run.killed) << run.exit_code << " " << run.err;
    const fs::path first = items[0]["path"].get<std::string>();
    ASSERT_FALSE(present(first));
    std::ofstream(first).close();

    const auto next = invoke(env, {"bootstrap_payload"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.err, "");
    fs::remove(first);
    // The run's row tells what stayed moved.
    const auto in_quarantine = check_agreement(env, items, 1);
    ASSERT_EQ(in_quarantine.size(), 1u);
    EXPECT_EQ(in_quarantine[0].originalPath, first.string());

    restore_all(in_quarantine);
    EXPECT_EQ(files_and_sizes(env.home()), before);
  }
}

// On a full disk the start cannot count itself in the usage events; it says
// so and still finishes the killed run before the command: each item is back
// or recorded, and the recorded one restores.
TEST(Interrupted, AStartThatCannotStoreAppOpenStillFinishesAKilledRun) {
  temp_environment env;
  const nj items = thirty_items(env);
  const auto before = files_and_sizes(env.home());
  ASSERT_TRUE(invoke(env, {"execute_plan", nj{{"plan", plan_of(items)}}.dump()}, 15).killed);
  const fs::path first = items[0]["path"].get<std::string>();
  ASSERT_FALSE(present(first));
  std::ofstream(first).close();
  run_sql(env.data() / "vantrel.db",
          "CREATE TRIGGER full BEFORE INSERT ON usage_events "
          "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  const std::string refused_open =
      "The usage event \"app_open\" could not be stored: database or disk is full\n";

  const auto next = invoke(env, {"bootstrap_payload"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, refused_open);
  fs::remove(first);
  const auto in_quarantine = check_agreement(env, items, 1);
  ASSERT_EQ(in_quarantine.size(), 1u);
  EXPECT_EQ(nj::parse(next.out)["recovery"][0]["id"], in_quarantine[0].id);

  const auto restored =
      invoke(env, {"restore_recovery_item", nj{{"id", in_quarantine[0].id}}.dump()});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.err.substr(0, refused_open.size()), refused_open);
  EXPECT_EQ(files_and_sizes(env.home()), before);
}

// The start that follows moves nothing back through a folder that became a
// link meanwhile: such an item stays in quarantine and gets its record.
TEST(Interrupted, TheNextStartMovesNothingBackThroughALink) {
  temp_environment env;
  const nj items = thirty_items(env);
  ASSERT_TRUE(invoke(env, {"execute_plan", nj{{"plan", plan_of(items)}}.dump()}, 1).killed);
  const fs::path first = items[0]["path"].get<std::string>();
  const fs::path elsewhere = env.home() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(first.parent_path(), env.home() / "p0-aside");
  fs::create_directory_symlink(elsewhere, first.parent_path());

  const auto next = invoke(env, {"bootstrap_payload"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  const Store store = Store::open(env.data()).value();
  const auto records = store.list_recovery_items();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front().originalPath, first.string());
  EXPECT_FALSE(records->front().restoredAt);
  EXPECT_TRUE(present(records->front().quarantinePath));
}

TEST(Interrupted, ARestoreKilledAfterItsMoveIsRecordedAsRestored) {
  temp_environment env;
  const nj items = thirty_items(env);
  const auto before = files_and_sizes(env.home());
  const auto run = invoke(env, {"execute_plan", nj{{"plan", plan_of(items)}}.dump()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nj moved = nj::parse(run.out)["recovery"];
  ASSERT_EQ(moved.size(), 30u);

  const std::string id = moved[5]["id"];
  const std::string restore_args = nj{{"id", id}}.dump();
  ASSERT_TRUE(invoke(env, {"restore_recovery_item", restore_args}, 1).killed);
  EXPECT_TRUE(present(moved[5]["originalPath"]));

  const auto next = invoke(env, {"usage_stats"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  const auto in_quarantine = check_agreement(env, items, 30);
  EXPECT_EQ(in_quarantine.size(), 29u);
  const auto again = invoke(env, {"restore_recovery_item", restore_args});
  EXPECT_EQ(again.err, "This recovery item has already been restored.\n");

  restore_all(in_quarantine);
  EXPECT_EQ(files_and_sizes(env.home()), before);
}

// A file below folders whose path is longer than the system takes in one text
// (PATH_MAX), made name by name; answers its path.
fs::path beyond_path_max(const fs::path& under) {
  fs::create_directories(under);
  std::string path = under.string();
  const std::string name(200, 'd');
  int at = ::open(under.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (at >= 0 && path.size() <= PATH_MAX) {
    ::mkdirat(at, name.c_str(), 0700);
    const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
    path += "/" + name;
  }
  const int file = ::openat(at, "app.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ::close(file);
  ::close(at);
  return path + "/app.bin";
}

// The start after a restore killed after its move looks at both places as the
// moves reach them, through folder handles: an item back at a place longer
// than the system takes in one text is found there, and its record marked.
TEST(Interrupted, ARestoreKilledAfterItsMoveIsRecordedHoweverLongItsPath) {
  temp_environment env;
  const fs::path deep = beyond_path_max(env.home() / "Projects" / "deep");
  // Too deep for the fixture's own removal, which names each entry by its path.
  struct removed_at_end {
    fs::path path;
    ~removed_at_end() { (void)run_command("rm -rf " + shell_quoted(path.string())); }
  } const deep_folders{env.home() / "Projects" / "deep"};
  ASSERT_GT(deep.string().size(), std::size_t{PATH_MAX});

  const auto run = invoke(
      env, {"execute_plan", nj{{"plan", plan_of(nj::array({plan_item("deep", deep)}))}}.dump()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nj moved = nj::parse(run.out)["recovery"];
  ASSERT_EQ(moved.size(), 1u) << run.out;
  const std::string restore_args = nj{{"id", moved[0]["id"]}}.dump();
  ASSERT_TRUE(invoke(env, {"restore_recovery_item", restore_args}, 1).killed);

  const auto next = invoke(env, {"usage_stats"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(journals_under(env.data() / "quarantine"), 0u);
  const auto again = invoke(env, {"restore_recovery_item", restore_args});
  EXPECT_EQ(again.err, "This recovery item has already been restored.\n");
}

// A journal written while the data folder was spelled with ".." names its run
// folder that way; the next start still settles what it announced.
TEST(Interrupted, AJournalSpelledWithParentStepsIsSettled) {
  temp_environment env;
  const nj items = thirty_items(env);
  ASSERT_TRUE(invoke(env, {"execute_plan", nj{{"plan", plan_of(items)}}.dump()}, 1).killed);
  const fs::path first = items[0]["path"].get<std::string>();
  ASSERT_FALSE(present(first));
  fs::path journal;
  for (const auto& entry : fs::recursive_directory_iterator(env.data() / "quarantine")) {
    if (entry.path().filename() == "run.intent") journal = entry.path();
  }
  ASSERT_FALSE(journal.empty());
  std::string text = read_text(journal);
  const std::string clean = env.data().string() + "/";
  const std::string spelled = (env.home() / ".." / "data" / "Vantrel").string() + "/";
  for (auto at = text.find(clean); at != std::string::npos; at = text.find(clean, at)) {
    text.replace(at, clean.size(), spelled);
    at += spelled.size();
  }
  std::ofstream(journal) << text;

  const auto next = invoke(env, {"bootstrap_payload"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(journals_under(env.data() / "quarantine"), 0u);
  EXPECT_TRUE(present(first));
}

// Every entry below `root`, relative to it.
std::set<std::string> entries_under(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

// Killed while it wrote its journal, before any move: the next start removes
// the unfinished journal, and a run's folder with it, and goes on.
TEST(Interrupted, AJournalCutShortBeforeItsRenameIsRemovedAtTheNextStart) {
  temp_environment env;
  const nj items = thirty_items(env);
  const auto before = files_and_sizes(env.home());
  const fs::path quarantine = env.data() / "quarantine";
  const std::string plan = nj{{"plan", plan_of(items)}}.dump();

  ASSERT_TRUE(invoke(env, {"execute_plan", plan}, 0, true).killed);
  // The run's folder and its journal under the temporary name, nothing moved.
  const auto left = entries_under(quarantine);
  ASSERT_FALSE(left.empty());
  const std::string run_folder = *left.begin();
  EXPECT_EQ(left, (std::set<std::string>{run_folder, run_folder + "/run.intent.tmp"}));
  EXPECT_EQ(files_and_sizes(env.home()), before);
  const auto next = invoke(env, {"usage_stats"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(entries_under(quarantine), std::set<std::string>{});

  const auto run = invoke(env, {"execute_plan", plan});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nj moved = nj::parse(run.out)["recovery"];
  ASSERT_EQ(moved.size(), 30u);
  const auto after_run = entries_under(quarantine);
  ASSERT_TRUE(
      invoke(env, {"restore_recovery_item", nj{{"id", moved[0]["id"]}}.dump()}, 0, true).killed);
  ASSERT_EQ(entries_under(quarantine).size(), after_run.size() + 1);
  const auto again = invoke(env, {"bootstrap_payload"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(entries_under(quarantine), after_run);

  restore_all(check_agreement(env, items, 30));
  EXPECT_EQ(files_and_sizes(env.home()), before);
}

// Only a journal that no process holds is unfinished for good, and only an
// empty run folder goes with it: whatever else a folder holds stays.
TEST(Interrupted, AnUnfinishedJournalStaysWhileHeldAndItsFolderWhileItHoldsAnything) {
  temp_environment env;
  const fs::path quarantine = env.data() / "quarantine";
  const fs::path held = quarantine / "held" / "run.intent.tmp";
  const fs::path beside = quarantine / "beside" / "run.intent.tmp";
  const fs::path restore = quarantine / "restore.0f.intent.tmp";
  for (const auto& path : {held, beside, restore}) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "{\"id\":";
  }
  std::ofstream(quarantine / "beside" / "item-x").close();
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  ::testing::internal::CaptureStderr();
  auto started = start_up();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(entries_under(quarantine),
            (std::set<std::string>{"beside", "beside/item-x", "held", "held/run.intent.tmp"}));
  ::close(holder);
}

// A run or a restore that has made its journal under the temporary name and
// not yet locked it is at work, not ended: a start in that moment leaves the
// journal, and the folder made for the run, and each then ends as if no start
// had come.
TEST(Interrupted, AStartLeavesAJournalStillBeingWritten) {
  temp_environment env;
  const nj items = thirty_items(env);
  const auto before = files_and_sizes(env.home());
  const fs::path quarantine = env.data() / "quarantine";
  const auto through_a_start = [&](std::vector<std::string> args) {
    const driver held = start_driver(env, std::move(args), VANTREL_STOP_AT_JOURNAL_LOCK);
    int status = 0;
    EXPECT_EQ(::waitpid(held.pid, &status, WUNTRACED), held.pid);
    EXPECT_TRUE(WIFSTOPPED(status));
    const auto in_the_making = entries_under(quarantine);
    EXPECT_TRUE(
        std::any_of(in_the_making.begin(), in_the_making.end(),
                    [](const std::string& entry) { return entry.ends_with(".intent.tmp"); }));
    const auto start = invoke(env, {"usage_stats"});
    EXPECT_EQ(start.exit_code, 0) << start.err;
    EXPECT_EQ(start.err, "");
    EXPECT_EQ(entries_under(quarantine), in_the_making);
    ::kill(held.pid, SIGCONT);
    return finish(held);
  };

  const auto run = through_a_start({"execute_plan", nj{{"plan", plan_of(items)}}.dump()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nj moved = nj::parse(run.out)["recovery"];
  ASSERT_EQ(moved.size(), 30u);
  const auto restored =
      through_a_start({"restore_recovery_item", nj{{"id", moved[0]["id"]}}.dump()});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;

  restore_all(check_agreement(env, items, 30));
  EXPECT_EQ(files_and_sizes(env.home()), before);
}

// Killed after its last move, before its records: every item goes back at
// the next start, and the run's folder, then empty, goes as well.
TEST(Interrupted, AKilledRunWhoseItemsAllGoBackLeavesNoFolder) {
  temp_environment env;
  const nj items = thirty_items(env);
  const auto before = files_and_sizes(env.home());
  ASSERT_TRUE(invoke(env, {"execute_plan", nj{{"plan", plan_of(items)}}.dump()}, 30).killed);
  const fs::path quarantine = env.data() / "quarantine";
  ASSERT_FALSE(entries_under(quarantine).empty());

  const auto next = invoke(env, {"usage_stats"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(entries_under(quarantine), std::set<std::string>{});
  EXPECT_EQ(files_and_sizes(env.home()), before);
}

// What the start finds in the quarantine root, and what it makes of it: an
// empty folder goes when no run was recorded for it (its process ended
// before its journal) or its run moved nothing; one whose items were
// restored stays, as a restore leaves it, and so does anything that holds
// an entry or is not a run's.
TEST(Interrupted, EmptyRunFoldersGoOnceTheProgramIsDoneWithThem) {
  temp_environment env;
  const fs::path quarantine = env.data() / "quarantine";
  const Store store = Store::open(env.data()).value();
  ASSERT_TRUE(start_up());
  const auto run_folder = [&](std::optional<std::uint64_t> recorded_items) {
    const std::string id = new_uuid_v4();
    fs::create_directories(quarantine / id);
    if (recorded_items) {
      EXPECT_TRUE(store.save_run(ExecutionRun{.id = id,
                                              .planId = "p",
                                              .mode = ScanMode::focused,
                                              .executedAt = utc_now(),
                                              .summary = run_summary("en", *recorded_items),
                                              .reclaimedBytes = *recorded_items,
                                              .itemCount = *recorded_items}));
    }
    return id;
  };
  run_folder(std::nullopt);
  run_folder(0);
  const std::string restored = run_folder(2);
  const std::string holding = run_folder(std::nullopt);
  std::ofstream(quarantine / holding / "note").close();
  fs::create_directories(quarantine / "keep");
  const std::set<std::string> kept{restored, holding, holding + "/note", "keep"};

  const auto start = [] {
    ::testing::internal::CaptureStderr();
    auto started = start_up();
    EXPECT_TRUE(started) << started.error().message;
    return ::testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(start(), "");
  EXPECT_EQ(entries_under(quarantine), kept);

  // Made by a run that holds the quarantine root until its journal is in
  // the folder: the start leaves it.
  const std::string in_the_making = run_folder(std::nullopt);
  {
    auto root = open_anchor(quarantine.string(), false);
    ASSERT_TRUE(root);
    const auto lease = quarantine_lock::shared(*root);
    EXPECT_EQ(start(), "");
    EXPECT_TRUE(fs::exists(quarantine / in_the_making));
  }

  // A folder that cannot be removed is named in one line; the start goes on.
  {
    const immutable_folder fixed(quarantine);
    if (!fixed.set()) GTEST_SKIP() << "the immutable flag cannot be set here";
    EXPECT_EQ(start(), "An empty quarantine folder stays at "
                           + (quarantine / in_the_making).string() + ": Operation not permitted\n");
  }
  EXPECT_EQ(start(), "");
  EXPECT_EQ(entries_under(quarantine), kept);
}

// A run of one item, moved from `original` to `moved` in the run's folder,
// which the run's id names, as its journal announces it.
struct one_item_run {
  ExecutionRun run;
  RecoveryItem item;

  one_item_run(const fs::path& original, const fs::path& moved)
      : run{.id = moved.parent_path().filename().string(),
            .planId = "p",
            .mode = ScanMode::focused,
            .executedAt = utc_now(),
            .summary = run_summary("en", 1),
            .reclaimedBytes = 1,
            .itemCount = 1},
        item{.id = new_uuid_v4(),
             .sourceRunId = run.id,
             .displayName = moved.filename().string(),
             .originalPath = original.string(),
             .quarantinePath = moved.string(),
             .sizeBytes = 1,
             .deletedAt = run.executedAt,
             .expiresAt = run.executedAt,
             .restoredAt = std::nullopt,
             .restorable = true} {}

  std::string journal() const { return run.to_payload() + '\n' + item.to_payload() + '\n'; }
};

// The start does not follow a link at the quarantine folder, as runs and
// restores do not: where it leads, an empty run folder, unfinished journals
// and a killed run's journal with its moved item all stay as they are. The
// start names the folder in one line and goes on.
TEST(Interrupted, TheStartLeavesWhatALinkAtTheQuarantineLeadsTo) {
  temp_environment env;
  const fs::path elsewhere = env.root() / "elsewhere";
  const std::string empty_run = new_uuid_v4();
  const std::string cut_short = new_uuid_v4();
  const std::string killed = new_uuid_v4();
  fs::create_directories(elsewhere / empty_run);
  fs::create_directories(elsewhere / cut_short);
  std::ofstream(elsewhere / cut_short / "run.intent.tmp") << "{\"id\":";
  std::ofstream(elsewhere / "restore.0f.intent.tmp") << "{\"id\":";
  const fs::path original = env.home() / "a.bin";
  const fs::path moved = elsewhere / killed / "x-a.bin";
  fs::create_directories(moved.parent_path());
  std::ofstream(moved).close();
  std::ofstream(elsewhere / killed / "run.intent") << one_item_run(original, moved).journal();
  fs::create_directories(env.data());
  fs::create_directory_symlink(elsewhere, env.data() / "quarantine");
  const auto before = entries_under(elsewhere);

  const auto started = invoke(env, {"usage_stats"});
  EXPECT_EQ(started.exit_code, 0) << started.err;
  EXPECT_EQ(started.err, "The quarantine folder " + (env.data() / "quarantine").string()
                             + " was left as it is: Too many levels of symbolic links\n");
  EXPECT_EQ(entries_under(elsewhere), before);
  EXPECT_FALSE(present(original));
}

// The mode of `path` itself.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Each entry below `root` with its owner and mode.
std::set<std::string> owners_and_modes_under(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    found.insert(fs::relative(entry.path(), root).string() + " " + std::to_string(st.st_uid) + " "
                 + std::to_string(st.st_mode & 07777));
  }
  return found;
}

// A quarantine that an older build left open to everyone: a second user puts
// a journal there, or a run folder, or moves root's journal into a folder of
// theirs, each naming a place that only root may write. The start acts on
// none of them: it names each in one line, leaves it as it is and moves
// nothing. It closes the quarantine and root's own run folder to others;
// what the run folders hold keeps its owner and mode.
TEST(Interrupted, AJournalOrARunFolderOfAnotherUserIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user takes root";
  constexpr uid_t other_user = 4242;
  struct Case {
    const char* what;
    const char* journal;  // in the run folder, or, for a restore's, in the quarantine
    bool their_folder;
    bool their_journal;
    const char* said;  // after the path named
  };
  const std::string owned = "owned by user 4242, not by user 0, who runs the program\n";
  const std::string left = "An interrupted move was left as it is; its journal stays at ";
  const Case cases[] = {
      {"their journal in their folder", "run.intent", true, true, "the folder that holds it is "},
      {"their journal in root's folder", "run.intent", false, true, "it is "},
      {"root's journal in their folder", "run.intent", true, false, "the folder that holds it is "},
      {"their unfinished journal", "run.intent.tmp", true, true, "the folder that holds it is "},
      {"their restore's journal", "restore.0f.intent", false, true, "it is "},
      {"their empty folder", nullptr, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    ASSERT_EQ(invoke(env, {"usage_stats"}).exit_code, 0);
    const fs::path quarantine = env.data() / "quarantine";
    const std::string run_id = new_uuid_v4();
    const fs::path folder = quarantine / run_id;
    fs::create_directories(folder);
    const fs::path rootonly = env.root() / "rootonly";
    fs::create_directory(rootonly);
    fs::permissions(rootonly, fs::perms::owner_all);
    const fs::path original = rootonly / "cron.d" / "job";
    const fs::path item = folder / "x-job";
    one_item_run planted(original, item);
    const auto give = [](const fs::path& path) {
      EXPECT_EQ(::lchown(path.c_str(), other_user, other_user), 0) << path;
    };
    fs::path journal;
    if (c.journal != nullptr) {
      std::ofstream(item) << "* * * * * root their-line\n";
      const bool restores = std::string_view(c.journal).starts_with("restore.");
      journal = (restores ? quarantine : folder) / c.journal;
      if (restores) {
        planted.item.restoredAt = utc_now();
        std::ofstream(journal) << planted.item.to_payload() << '\n';
      } else {
        std::ofstream(journal) << planted.journal();
      }
      fs::permissions(item, fs::perms(0666));
      fs::permissions(journal, fs::perms(0666));
      if (c.their_journal) give(journal);
      if (c.their_folder) give(item);
    }
    if (c.their_folder) give(folder);
    for (const auto& open_to_all : {quarantine, folder}) {
      fs::permissions(open_to_all, fs::perms::all);
    }
    auto before = owners_and_modes_under(quarantine);
    if (!c.their_folder) {
      // Closed to others, the folder itself alone.
      before.erase(run_id + " 0 511");
      before.insert(run_id + " 0 448");
    }

    const auto started = invoke(env, {"usage_stats"});
    EXPECT_EQ(started.exit_code, 0) << started.err;
    const std::string named =
        c.journal == nullptr
            ? "An empty quarantine folder stays at " + folder.string() + ": " + owned
        : std::string_view(c.journal).ends_with(".tmp")
            ? "An unfinished journal stays at " + journal.string() + ": " + c.said + owned
            : left + journal.string() + ": " + c.said + owned;
    EXPECT_EQ(started.err, named);
    EXPECT_TRUE(fs::is_empty(rootonly));
    EXPECT_EQ(mode_of(quarantine), 0700u);
    EXPECT_EQ(owners_and_modes_under(quarantine), before);
  }
}

TEST(Interrupted, AnUnreadableJournalIsNamedAndLeftWhileTheStartGoesOn) {
  temp_environment env;
  const fs::path journal = env.data() / "quarantine" / "run" / "run.intent";
  fs::create_directories(journal.parent_path());
  std::ofstream(journal) << "{\n";
  const auto started = invoke(env, {"usage_stats"});
  EXPECT_EQ(started.exit_code, 0);
  EXPECT_EQ(std::count(started.err.begin(), started.err.end(), '\n'), 1) << started.err;
  EXPECT_NE(started.err.find(journal.string()), std::string::npos) << started.err;
  EXPECT_TRUE(fs::exists(journal));
}

}  // namespace
}  // namespace vantrel::testing
