#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <system_error>

#include "host_fixture.hpp"
#include "vantrel/core/quarantine.hpp"
#include "vantrel/core/targets.hpp"
#include "vantrel/testing/run_command.hpp"

namespace vantrel::testing {
namespace {

using nj = nlohmann::json;

// Runs the driver with the environment of `env` (set by the fixture); its
// output is standard output and standard error together.
command_outcome invoke(const std::string& command, const std::string& arguments = "") {
  std::string line = std::string(VANTREL_INVOKE) + " " + shell_quoted(command);
  if (!arguments.empty()) line += " " + shell_quoted(arguments);
  return run_command(line + " 2>&1");
}

nj resolved(const std::string& command, const std::string& arguments = "") {
  auto result = invoke(command, arguments);
  EXPECT_EQ(result.exit_code, 0) << command << ": " << result.output;
  return result.exit_code == 0 ? nj::parse(result.output) : nj();
}

// Opening the store and loading the settings each stop the program with
// their own text; a stop after the store opened leaves the database as it was.
TEST(Driver, StartUpFailureEndsWithExitCode101) {
  struct Case {
    const char* what;
    const char* break_store;  // run on a database made by one good start
    const char* expected;     // the whole output, or its start for the platform's text
    const char* repair_store;
  };
  const Case cases[] = {
      {"data folder is a file", nullptr, "database init: ", nullptr},
      {"settings unreadable", "UPDATE settings SET payload = '[1]'",
       "settings load: invalid type: integer `1`, expected a boolean at line 1 column 2\n",
       "DELETE FROM settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    if (c.break_store == nullptr) {
      const fs::path blocker = env.root() / "not-a-folder";
      std::ofstream(blocker).close();
      setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    } else {
      resolved("usage_stats");
      run_sql(env.data() / "vantrel.db", c.break_store);
    }
    auto result = invoke("usage_stats");
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(result.output.substr(0, std::string_view(c.expected).size()), c.expected);
    if (c.repair_store != nullptr) {
      run_sql(env.data() / "vantrel.db", c.repair_store);
      EXPECT_EQ(resolved("usage_stats")["last14Days"][0]["appOpen"], 2);
    }
  }
}

// Nesting far beyond the readers' bound, as deep as one argument of the
// command line takes: refused with the argument error, never a crash.
TEST(Driver, RefusesArgumentsNestedTooDeepWithoutCrashing) {
  temp_environment env;
  constexpr std::size_t levels = 65'000;
  const auto result = invoke(
      "execute_plan", R"({"plan":)" + std::string(levels, '[') + std::string(levels, ']') + "}");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output,
            "invalid args `plan` for command `execute_plan`: the value is nested deeper than 128 "
            "levels\n");
}

TEST(Driver, EachStartRecordsOneAppOpen) {
  temp_environment env;
  for (int start = 1; start <= 3; ++start) {
    EXPECT_EQ(resolved("usage_stats")["last14Days"][0]["appOpen"], start);
  }
  auto rejected = invoke("usage_stat");
  EXPECT_EQ(rejected.exit_code, 1);
  EXPECT_EQ(rejected.output, "Command usage_stat not found\n");
  auto bad = invoke("run_scan", R"({"demo":null})");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.output,
            "invalid args `mode` for command `run_scan`: command run_scan missing required key "
            "mode\n");
}

// From outside, as the page meets it, on a full disk: with every usage event
// refused, "app_open" included, each command still answers its work, and
// says on standard error what it could not count.
TEST(Driver, AnswersTheWorkDoneWhenOnlyItsUsageEventsCannotBeStored) {
  temp_environment env;
  env.file("Projects/web/dist/bundle.js", large);
  resolved("usage_stats");
  run_sql(env.data() / "vantrel.db",
          "CREATE TRIGGER full BEFORE INSERT ON usage_events "
          "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  const fs::path err = env.root() / "stderr";
  const auto refused = [](const std::string& event) {
    return "The usage event \"" + event + "\" could not be stored: database or disk is full\n";
  };
  // Answers the command's JSON; standard error must hold the line for
  // "app_open", then the one for `event` if any.
  const auto apart = [&](const std::string& command, const std::string& arguments,
                         const std::string& event) {
    auto outcome = run_command(std::string(VANTREL_INVOKE) + " " + shell_quoted(command) + " "
                               + shell_quoted(arguments) + " 2>" + shell_quoted(err.string()));
    std::ifstream in(err);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(outcome.exit_code, 0) << command << ": " << said;
    EXPECT_EQ(said, refused("app_open") + (event.empty() ? "" : refused(event))) << command;
    return outcome.exit_code == 0 ? nj::parse(outcome.output) : nj();
  };

  const nj scan = apart("run_scan", R"({"mode":"focused"})", "scan_completed");
  ASSERT_EQ(scan["plan"]["items"].size(), 1u);
  const nj executed = apart("execute_plan", nj{{"plan", scan["plan"]}}.dump(), "plan_executed");
  ASSERT_EQ(executed["recovery"].size(), 1u);
  EXPECT_FALSE(fs::exists(env.home() / "Projects/web/dist"));
  EXPECT_EQ(apart("bootstrap_payload", "{}", "")["recovery"][0]["id"],
            executed["recovery"][0]["id"]);
  apart("restore_recovery_item", nj{{"id", executed["recovery"][0]["id"]}}.dump(),
        "recovery_restored");
  EXPECT_TRUE(fs::exists(env.home() / "Projects/web/dist/bundle.js"));
  // Only the first start, before the disk filled, was counted.
  EXPECT_EQ(apart("usage_stats", "{}", "")["last14Days"][0]["appOpen"], 1);
}

// A folder on an item's way becomes a link after the check that precedes the
// run, right after its first move: the item behind it stays, and nothing
// outside the scanned folders moves.
TEST(Driver, AFolderSwappedForALinkDuringARunMovesNothingOutside) {
  temp_environment env;
  const fs::path first = env.file("Projects/a/first.bin", 1);
  const fs::path swapped = env.home() / "Projects/zz";
  env.file("Projects/zz/dist/app.js", 1);
  const fs::path secret = env.file("private/dist/key", 1);
  const std::string plan =
      nj{{"plan", plan_of({plan_item("first", first), plan_item("dist", swapped / "dist")})}}
          .dump();
  // The shim comes first in the library list, where the address sanitizer
  // wants to be; it does not mind if told so.
  const std::string line =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
      "LD_PRELOAD=" VANTREL_SWAP_AT_RENAME " VANTREL_SWAP_FOLDER="
      + shell_quoted(swapped.string())
      + " VANTREL_SWAP_LINK_TO=" + shell_quoted((env.home() / "private").string()) + " "
      + VANTREL_INVOKE + " execute_plan " + shell_quoted(plan) + " 2>&1";
  const auto outcome = run_command(line);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const nj result = nj::parse(outcome.output);
  ASSERT_EQ(result["recovery"].size(), 1u);
  EXPECT_EQ(result["recovery"][0]["originalPath"], first.string());
  EXPECT_EQ(result["skipped"], nj::array({(swapped / "dist").string()}));
  EXPECT_EQ(result.value("skippedCauses", nj()), nj::array({"Too many levels of symbolic links"}));
  EXPECT_TRUE(fs::is_symlink(swapped));
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(env.home() / "Projects/zz.aside/dist/app.js"));
}

// A NUL in a path text would cut it short at the system, there naming the
// folder above: the item is skipped and that folder stays.
TEST(Driver, APathTextWithANulMovesNothing) {
  temp_environment env;
  const fs::path app = env.file("Projects/app/main.c", 1);
  const std::string cut = (env.home() / "Projects/app/").string() + std::string(1, '\0');
  const auto outcome =
      invoke("execute_plan", nj{{"plan", plan_of(nj::array({plan_item("n", cut)}))}}.dump());
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const nj result = nj::parse(outcome.output);
  EXPECT_TRUE(result["recovery"].empty());
  EXPECT_EQ(result["skipped"], nj::array({cut}));
  EXPECT_EQ(result.value("skippedCauses", nj()), nj::array({"The path holds a NUL character"}));
  EXPECT_EQ(result["run"]["itemCount"], 0);
  EXPECT_TRUE(fs::exists(app));
  EXPECT_TRUE(fs::is_empty(env.data() / "quarantine"));
}

// A rename cannot leave its file system: with the data folder on another
// one, every item stays and the answer says why.
TEST(Driver, AQuarantineOnAnotherFileSystemSkipsEachItemWithItsCause) {
  temp_environment env;
  const fs::path shm = "/dev/shm";
  struct stat there {};
  struct stat here {};
  if (::stat(shm.c_str(), &there) != 0 || ::stat(env.root().c_str(), &here) != 0
      || there.st_dev == here.st_dev || ::access(shm.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  // Removed with the quarantine and the database at the end.
  struct removed_at_end {
    fs::path path;
    ~removed_at_end() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } const data{shm / ("vantrel-driver-" + std::to_string(::getpid()))};
  setenv("XDG_DATA_HOME", data.path.c_str(), 1);
  const fs::path a = env.file("Projects/web/dist/app.js", 1).parent_path();
  const fs::path b = env.file("Downloads/setup.bin", 1);
  const auto outcome =
      invoke("execute_plan", nj{{"plan", plan_of({plan_item("a", a), plan_item("b", b)})}}.dump());
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const nj result = nj::parse(outcome.output);
  EXPECT_TRUE(result["recovery"].empty());
  EXPECT_EQ(result["skipped"], nj::array({a.string(), b.string()}));
  EXPECT_EQ(result.value("skippedCauses", nj()),
            nj::array({"Invalid cross-device link", "Invalid cross-device link"}));
  EXPECT_TRUE(fs::exists(a / "app.js"));
  EXPECT_TRUE(fs::exists(b));
  // Each retry would leave one more empty run folder.
  EXPECT_TRUE(fs::is_empty(data.path / "Vantrel" / "quarantine"));
}

// Whether `path` is spelled without ".", ".." or empty names.
bool clean(const std::string& path) {
  return path.find("/./") == std::string::npos && path.find("/../") == std::string::npos
         && path.find("//") == std::string::npos;
}

// Scans (focused), moves every item of the plan, and answers the run.
nj scan_and_execute() {
  const nj scan = resolved("run_scan", R"({"mode":"focused"})");
  return resolved("execute_plan", nj{{"plan", scan["plan"]}}.dump());
}

// However the environment spells the home and the data folder, the folders
// that moves start from are taken in one spelling: every item moves, its
// paths are recorded in that spelling, and it goes back.
TEST(Driver, FoldersSpelledWithDotsMoveAndRestoreEveryItem) {
  struct Case {
    const char* what;
    const char* home;       // below the temporary root
    const char* data_home;  // below the temporary root; null keeps the fixture's
  };
  const Case cases[] = {
      {"home with /./", "./home", nullptr},
      {"data folder with ..", "home", "home/../data"},
      {"both, with empty names and ..", "home//./", "home/.//..//data/."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    const fs::path dist = env.file("Projects/web/dist/bundle.js", large);
    const fs::path build = env.file("Projects/app/build/app.bin", large + 1);
    setenv("HOME", (env.root().string() + "/" + c.home).c_str(), 1);
    if (c.data_home != nullptr) {
      setenv("XDG_DATA_HOME", (env.root().string() + "/" + c.data_home).c_str(), 1);
    }
    const nj executed = scan_and_execute();
    EXPECT_EQ(executed["skipped"], nj::array()) << executed.value("skippedCauses", nj());
    ASSERT_EQ(executed["recovery"].size(), 2u);
    for (const auto& item : executed["recovery"]) {
      const std::string original = item["originalPath"];
      const fs::path quarantined = item["quarantinePath"].get<std::string>();
      EXPECT_TRUE(clean(original) && original.starts_with(env.home().string() + "/")) << original;
      EXPECT_TRUE(clean(quarantined.string())) << quarantined;
      EXPECT_TRUE(
          fs::equivalent(quarantined.parent_path().parent_path(), env.data() / "quarantine"));
      resolved("restore_recovery_item", nj{{"id", item["id"]}}.dump());
    }
    EXPECT_TRUE(fs::exists(dist));
    EXPECT_TRUE(fs::exists(build));
  }
}

// Records stored while the data folder was spelled with ".." keep that
// spelling; they are restored all the same.
TEST(Driver, RecordsSpelledWithParentStepsAreRestored) {
  temp_environment env;
  const fs::path dist = env.file("Projects/web/dist/bundle.js", large);
  const nj executed = scan_and_execute();
  ASSERT_EQ(executed["recovery"].size(), 1u);
  const std::string spelled = (env.home() / ".." / "data" / "Vantrel").string();
  run_sql(env.data() / "vantrel.db", ("UPDATE recovery_items SET payload = replace(payload, '"
                                      + env.data().string() + "/', '" + spelled + "/')")
                                         .c_str());
  const nj listed = resolved("bootstrap_payload")["recovery"][0];
  ASSERT_TRUE(listed["quarantinePath"].get<std::string>().starts_with(spelled));
  resolved("restore_recovery_item", nj{{"id", listed["id"]}}.dump());
  EXPECT_TRUE(fs::exists(dist));
}

// A ".." that the system cannot resolve leads nowhere for the program either,
// although the same text read without the names before it names a real
// folder: a home so spelled is neither scanned nor moved from, and a data
// folder so spelled stops the start without making anything.
TEST(Driver, FoldersWhoseParentStepLeadsNowhereAreNotUsed) {
  struct Case {
    const char* what;
    const char* before;  // the name before "..", below the temporary root
    int error;           // the system's, for the data folder
  };
  const Case cases[] = {
      {"after a link that leads nowhere", "dangling-link", ENOENT},
      {"after a link to a file", "file-link", ENOTDIR},
      {"after a missing folder", "missing", ENOENT},
  };
  temp_environment env;
  const fs::path dist = env.file("Projects/web/dist/bundle.js", large).parent_path();
  fs::create_directory_symlink(env.root() / "nowhere", env.root() / "dangling-link");
  std::ofstream(env.root() / "file").close();
  fs::create_symlink(env.root() / "file", env.root() / "file-link");
  const nj plan = resolved("run_scan", R"({"mode":"focused"})")["plan"];
  ASSERT_EQ(plan["items"].size(), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path spelled = env.root() / c.before / "..";
    setenv("HOME", (spelled / "home").c_str(), 1);
    EXPECT_EQ(resolved("run_scan", R"({"mode":"focused"})")["plan"]["items"], nj::array());
    const nj executed = resolved("execute_plan", nj{{"plan", plan}}.dump());
    EXPECT_EQ(executed["recovery"], nj::array());
    EXPECT_EQ(executed.value("skippedCauses", nj()),
              nj::array({std::string(outside_walked_folders)}));
    EXPECT_TRUE(fs::exists(dist / "bundle.js"));

    setenv("HOME", env.home().c_str(), 1);
    setenv("XDG_DATA_HOME", (spelled / "data").c_str(), 1);
    const auto stopped = invoke("usage_stats");
    EXPECT_EQ(stopped.exit_code, 101);
    EXPECT_EQ(stopped.output, "database init: " + std::generic_category().message(c.error) + "\n");
    setenv("XDG_DATA_HOME", (env.root() / "data").c_str(), 1);
  }
  EXPECT_FALSE(fs::exists(env.root() / "missing"));
}

// Hands `path`, and all it holds, to `uid`, as if that user had made them.
void give_to(const fs::path& path, uid_t uid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

// The owner of `path` itself; none when nothing is there.
std::optional<uid_t> owner_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

// The start of a command line that runs the driver with a test library
// preloaded, told what to do by `setting`. The library comes first in the
// list, where the address sanitizer wants to be; it does not mind if told so.
std::string preloaded(const char* library, const std::string& setting) {
  return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" LD_PRELOAD="
         + std::string(library) + " " + setting + " ";
}

// A folder that everyone may write to, as /tmp is.
fs::path public_folder(const temp_environment& env) {
  const fs::path pub = env.root() / "pub";
  fs::create_directory(pub);
  fs::permissions(pub, fs::perms::all | fs::perms::sticky_bit);
  return pub;
}

// A user id with no account, as a second user of the machine.
constexpr uid_t other_user = 4242;

std::string not_used(const fs::path& path) {
  return "database init: " + path.string()
         + " belongs to user 4242, not to user 0 (root), who runs the program, and another "
           "user's data folder is not used: run the program as user 4242, or point "
           "XDG_DATA_HOME at a folder of your own\n";
}

// Run by root with another user's HOME or XDG_DATA_HOME, as sudo may hand
// them over, the program would act with root's rights on records that the
// user can write: here one edited to put the user's item where only root may
// write. Another user's data folder, database or quarantine stops the start
// with one line that says whose it is, and nothing moves.
TEST(Driver, AnotherUsersDataFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user takes root";
  temp_environment env;
  env.file("Projects/web/dist/bundle.js", large);
  const nj executed = scan_and_execute();
  ASSERT_EQ(executed["recovery"].size(), 1u);
  const nj item = executed["recovery"][0];
  const fs::path rootonly = env.root() / "rootonly";
  fs::create_directory(rootonly);
  fs::permissions(rootonly, fs::perms::owner_all);
  run_sql(env.data() / "vantrel.db",
          ("UPDATE recovery_items SET payload = replace(payload, '\"originalPath\":\""
           + item["originalPath"].get<std::string>() + "', '\"originalPath\":\""
           + (rootonly / "cron.d" / "job").string() + "')")
              .c_str());

  struct Case {
    const char* what;
    fs::path given;
  };
  const Case cases[] = {
      {"the data folder with all it holds", env.data()},
      {"the database", env.data() / "vantrel.db"},
      {"the quarantine", env.data() / "quarantine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    give_to(c.given, other_user);
    const auto outcome = invoke("restore_recovery_item", nj{{"id", item["id"]}}.dump());
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.output, not_used(c.given));
    give_to(env.data(), 0);
  }
  EXPECT_TRUE(fs::is_empty(rootonly));
  EXPECT_TRUE(fs::exists(item["quarantinePath"].get<std::string>()));
}

// Root's data folder, left open to everyone by an older build: a second user
// puts a link to a file of root's at the database, its journal or the
// quarantine, or a journal of their own, which SQLite would roll into the
// database. Each stops the start with one line that names the entry
// and its owner, even a link of root's own, and root's file keeps its mode
// and content; without the entry, the start goes on.
TEST(Driver, ALinkOrAnotherUsersFileAtTheDatabaseStopsTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user takes root";
  struct Case {
    const char* what;
    const char* name;
    bool link;
    uid_t owner;
  };
  const Case cases[] = {
      {"their link at the database", "vantrel.db", true, other_user},
      {"their link at the journal", "vantrel.db-journal", true, other_user},
      {"root's own link at the database", "vantrel.db", true, 0},
      {"their file as the journal", "vantrel.db-journal", false, other_user},
      {"their link at the quarantine", "quarantine", true, other_user},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    resolved("usage_stats");
    fs::permissions(env.data(), fs::perms::all);
    const fs::path roots_file = env.root() / "roots-file";
    std::ofstream(roots_file) << "root's";
    fs::permissions(roots_file, fs::perms(0644));
    const fs::path entry = env.data() / c.name;
    if (fs::exists(entry)) fs::rename(entry, env.root() / "aside");
    if (c.link) {
      fs::create_symlink(roots_file, entry);
    } else {
      std::ofstream(entry) << "their journal";
    }
    ASSERT_EQ(::lchown(entry.c_str(), c.owner, c.owner), 0);

    const auto outcome = invoke("usage_stats");
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.output,
              c.link ? "database init: " + entry.string() + " is a symbolic link of user "
                           + (c.owner == 0 ? "0 (root)" : "4242")
                           + " in the data folder, and the program follows no link there: remove "
                             "it, or point XDG_DATA_HOME at a folder of your own\n"
                     : not_used(entry));
    struct stat st {};
    ASSERT_EQ(::stat(roots_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::ifstream kept(roots_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "root's");

    fs::remove(entry);
    if (fs::exists(env.root() / "aside")) fs::rename(env.root() / "aside", entry);
    EXPECT_EQ(resolved("usage_stats")["last14Days"][0]["appOpen"], 2);
  }
}

// Run by root with a HOME or LOCALAPPDATA that another user may lead
// elsewhere, as sudo may leave them, the scan folders would be that user's to
// point anywhere, here at a third user's file, at the scan, the move or the
// restore. Every command stops before it makes, reads or moves anything, with
// one line that names the folder, whose it is and the way out, whenever the
// plan was made. The user's own link, to a bigger disk, is still followed.
TEST(Driver, ScanFoldersThatAnotherUserMayLeadAreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user takes root";
  temp_environment env;
  const fs::path theirs = env.root() / "third" / "Downloads";
  fs::create_directories(theirs);
  std::ofstream(theirs / "setup.exe") << "installer";
  fs::permissions(theirs / "setup.exe", fs::perms::owner_read | fs::perms::owner_write);
  give_to(env.root() / "third", 4343);
  const fs::path second = env.root() / "second";
  fs::create_directory(second);
  fs::create_directory_symlink(theirs, second / "Downloads");
  give_to(second, other_user);
  // In a folder that everyone may write to, the second user's link leads to
  // root's own folders, for now.
  const fs::path pub = env.root() / "pub";
  fs::create_directory(pub);
  fs::permissions(pub, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory_symlink(env.root(), pub / "link");
  ASSERT_EQ(::lchown((pub / "link").c_str(), other_user, other_user), 0);

  const std::string refused =
      " belongs to user 4242, not to user 0 (root), who runs the program, and another user's "
      "folders are not used: run the program as user 4242, or set ";
  struct Case {
    const char* what;
    const char* variable;
    fs::path value;
    std::string said;
  };
  const Case cases[] = {
      {"another user's home", "HOME", second,
       "The home folder " + second.string() + refused + "HOME to a folder of your own\n"},
      {"a home reached through another user's link", "HOME", pub / "link" / "home",
       "The home folder " + (pub / "link" / "home").string() + " leads through "
           + (pub / "link").string() + ", which" + refused + "HOME to a folder of your own\n"},
      {"a LOCALAPPDATA in another user's folder", "LOCALAPPDATA", second / "Downloads",
       "The local application-data folder " + (second / "Downloads").string() + " leads through "
           + second.string() + ", which" + refused + "LOCALAPPDATA to a folder of your own\n"},
  };
  const std::string plan =
      nj{{"plan", plan_of(nj::array({plan_item("s", second / "Downloads" / "setup.exe")}))}}.dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv(c.variable, c.value.c_str(), 1);
    for (const auto& [command, arguments] : {std::pair{"run_scan", R"({"mode":"focused"})"},
                                             std::pair{"execute_plan", plan.c_str()}}) {
      const auto outcome = invoke(command, arguments);
      EXPECT_EQ(outcome.exit_code, 101) << command;
      EXPECT_EQ(outcome.output, c.said) << command;
    }
    setenv("HOME", env.home().c_str(), 1);
    unsetenv("LOCALAPPDATA");
  }
  EXPECT_TRUE(fs::exists(theirs / "setup.exe"));
  EXPECT_FALSE(fs::exists(env.data()));

  const fs::path disk = env.root() / "disk" / "Downloads";
  fs::create_directories(disk);
  std::ofstream(disk / "setup.exe") << "installer";
  fs::create_directory_symlink(disk, env.home() / "Downloads");
  const fs::path own = env.home() / "Downloads" / "setup.exe";
  const nj executed =
      resolved("execute_plan", nj{{"plan", plan_of(nj::array({plan_item("s", own)}))}}.dump());
  ASSERT_EQ(executed["recovery"].size(), 1u);
  EXPECT_FALSE(fs::exists(disk / "setup.exe"));
  resolved("restore_recovery_item", nj{{"id", executed["recovery"][0]["id"]}}.dump());
  EXPECT_TRUE(fs::exists(disk / "setup.exe"));
}

// Root runs with a second user's HOME, as sudo may leave it. That user's
// link or folder on the way to the data folder could be repointed between the
// start's judgement and the database's open (here right before it, by a
// preloaded library), to a data folder of theirs whose record names a place
// that only root may write: the start stops and names that entry. The user's
// own layouts, a data folder below root's 1777 folder or through root's link,
// work and are made open to their owner alone.
TEST(Driver, AWayToTheDataFolderThroughAnotherUsersLinkOrFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user takes root";
  struct Case {
    const char* what;
    const char* data_home;  // below the temporary root; null: from HOME
    bool their_home;        // the home h and all it holds, or only h/theirs and the link in h
    const char* refused;    // the entry named, below the temporary root; null: used
    const char* kind;
  };
  const Case cases[] = {
      {"their home, their link at the data folder repointed at the open", nullptr, true, "h",
       "folder"},
      {"their link at the data folder repointed at the open", nullptr, false,
       "h/.local/share/Vantrel", "symbolic link"},
      {"their folder holding the data folder", "h/theirs", false, "h/theirs", "folder"},
      {"root's 1777 folder", "pub", false, nullptr, nullptr},
      {"root's link to a folder of root's", "root-link", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    // A record of the second user's, planted in a data folder of theirs,
    // that names a place of root's.
    const fs::path planted = env.root() / "planted";
    setenv("XDG_DATA_HOME", planted.c_str(), 1);
    const fs::path secret = env.file("Downloads/their-file", 1);
    const nj executed =
        resolved("execute_plan", nj{{"plan", plan_of(nj::array({plan_item("t", secret)}))}}.dump());
    ASSERT_EQ(executed["recovery"].size(), 1u);
    const nj record = executed["recovery"][0];
    const fs::path rootonly = env.root() / "rootonly";
    fs::create_directory(rootonly);
    fs::permissions(rootonly, fs::perms::owner_all);
    run_sql(planted / "Vantrel" / "vantrel.db",
            ("UPDATE recovery_items SET payload = replace(payload, '\"originalPath\":\""
             + secret.string() + "', '\"originalPath\":\""
             + (rootonly / "profile.d" / "job").string() + "')")
                .c_str());
    give_to(planted, other_user);

    // Root's own data folder, and the second user's home.
    const fs::path rootdata = env.root() / "rootdata";
    setenv("XDG_DATA_HOME", rootdata.c_str(), 1);
    resolved("usage_stats");
    const fs::path h = env.root() / "h";
    fs::create_directories(h / ".local" / "share");
    fs::create_directories(h / "theirs");
    fs::create_directory_symlink(rootdata / "Vantrel", h / ".local" / "share" / "Vantrel");
    if (c.their_home) {
      give_to(h, other_user);
    } else {
      give_to(h / "theirs", other_user);
      give_to(h / ".local" / "share" / "Vantrel", other_user);
    }
    fs::create_directory(env.root() / "pub");
    fs::permissions(env.root() / "pub", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory_symlink(env.root() / "pub", env.root() / "root-link");
    setenv("HOME", h.c_str(), 1);
    if (c.data_home != nullptr) {
      setenv("XDG_DATA_HOME", (env.root() / c.data_home).c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    const fs::path data = c.data_home != nullptr ? env.root() / c.data_home / "Vantrel"
                                                 : h / ".local" / "share" / "Vantrel";
    const std::string line =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
        "LD_PRELOAD=" VANTREL_REPOINT_AT_OPEN " VANTREL_REPOINT_LINK="
        + shell_quoted((h / ".local" / "share" / "Vantrel").string()) + " VANTREL_REPOINT_TO="
        + shell_quoted((planted / "Vantrel").string()) + " " + VANTREL_INVOKE
        + " restore_recovery_item " + shell_quoted(nj{{"id", record["id"]}}.dump()) + " 2>&1";
    const auto outcome = run_command(line);
    if (c.refused != nullptr) {
      EXPECT_EQ(outcome.exit_code, 101);
      // Their home is refused as a home before the data folder in it is looked at.
      EXPECT_EQ(outcome.output,
                c.their_home
                    ? "The home folder " + h.string()
                          + " belongs to user 4242, not to user 0 (root), who runs the program, "
                            "and another user's folders are not used: run the program as user "
                            "4242, or set HOME to a folder of your own\n"
                    : "database init: " + (env.root() / c.refused).string() + " is a " + c.kind
                          + " of user 4242 on the way to the data folder " + data.string()
                          + ", and only links and folders of the system or of user 0 (root), who "
                            "runs the program, are passed on that way: run the program as user "
                            "4242, or point XDG_DATA_HOME at a folder of your own\n");
      EXPECT_FALSE(fs::exists(h / "theirs" / "Vantrel"));
    } else {
      // Not found in this data folder of root's own, which is used.
      EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
      struct stat made {};
      ASSERT_EQ(::stat(data.c_str(), &made), 0);
      EXPECT_EQ(made.st_uid, 0u);
      EXPECT_EQ(made.st_mode & 07777, 0700u);
    }
    EXPECT_TRUE(fs::is_empty(rootonly));
    EXPECT_TRUE(fs::exists(record["quarantinePath"].get<std::string>()));
  }
}

// Each file below `folder` with a digest of its bytes, to see that nothing
// there changed.
std::map<std::string, std::size_t> files_and_digests(const fs::path& folder) {
  std::map<std::string, std::size_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(folder).string()] =
        std::hash<std::string>()(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return files;
}

// Root's data folder lies in a folder that others may rename entries in (an
// older build left ~/.local/share at 0777). A third user exchanges it with a
// folder of theirs, which holds a database whose settings they chose and a
// journal that SQLite would take for an unfinished one, at each moment that
// one command's connections give them: at each open of the database, and back
// right after SQLite's own look at whether the file moved; and around each
// statement, while SQLite probes, makes and removes its journal. Every answer
// is root's own, and nothing of theirs is read, written or removed.
TEST(Driver, ADataFolderExchangedByAnotherUserIsNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user takes root";
  temp_environment env;
  const fs::path share = env.root() / "share";
  fs::create_directory(share);
  fs::permissions(share, fs::perms::all);
  setenv("XDG_DATA_HOME", share.c_str(), 1);
  const auto own = invoke("bootstrap_payload");
  ASSERT_EQ(own.exit_code, 0) << own.output;
  const fs::path theirs = share / "theirs";
  fs::copy(share / "Vantrel", theirs);
  run_sql(theirs / "vantrel.db",
          "UPDATE settings SET payload = json_set(payload, '$.language', 'fr')");
  std::ofstream(theirs / "vantrel.db-journal") << std::string(2048, 'j');
  give_to(theirs, 4343);
  const auto planted = files_and_digests(theirs);

  const fs::path log = env.root() / "exchanged";
  for (const char* moment : {"open", "step"}) {
    int positions = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(moment) + " " + std::to_string(n));
      fs::remove(log);
      const auto outcome = run_command(
          preloaded(
              VANTREL_EXCHANGE_DATA_FOLDER,
              "VANTREL_EXCHANGE_FOLDER=" + shell_quoted((share / "Vantrel").string())
                  + " VANTREL_EXCHANGE_WITH=" + shell_quoted(theirs.string())
                  + " VANTREL_EXCHANGE_LOG=" + shell_quoted(log.string())
                  + " VANTREL_EXCHANGE_AT=" + shell_quoted(moment + (" " + std::to_string(n))))
          + VANTREL_INVOKE + " bootstrap_payload 2>&1");
      if (!fs::exists(log)) break;
      ++positions;
      EXPECT_EQ(outcome.exit_code, 0);
      EXPECT_EQ(outcome.output, own.output);
      EXPECT_EQ(files_and_digests(theirs), planted);
      ASSERT_EQ(owner_of(share / "Vantrel"), 0u);
    }
    EXPECT_GT(positions, 1) << moment;
  }
}

// A user (4242, played with setpriv) whose home lies below another
// account's folder, or in a folder of root's. Where it is the home of their
// own account (below a service account's /var/lib/<service>, or below an
// administrator's folder that /home leads into), whoever owns that folder can
// already put another home in its place, with the files that the user's
// shell reads: the program starts, its data folder there. Another home below
// such a folder is refused, and so is a data folder that cannot be made in a
// home of root's; each refusal names the folder and a way out that this
// user can take, and taking it starts the program.
TEST(Driver, AUserIsRefusedOnlyWithAFolderNamedAndAWayOutTheyCanTake) {
  if (::geteuid() != 0) GTEST_SKIP() << "playing another user takes root";
  temp_environment env;
  const fs::path root = env.root();
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                            | fs::perms::others_read | fs::perms::others_exec);
  const auto folder_of = [](const fs::path& folder, uid_t uid, fs::perms mode) {
    fs::create_directories(folder);
    fs::permissions(folder, mode);
    ASSERT_EQ(::chown(folder.c_str(), uid, uid), 0);
  };
  const fs::perms open_to_read = fs::perms::owner_all | fs::perms::group_read
                                 | fs::perms::group_exec | fs::perms::others_read
                                 | fs::perms::others_exec;
  folder_of(root / "svc", 4343, open_to_read);
  folder_of(root / "svc" / "u", other_user, fs::perms::owner_all);
  folder_of(root / "data", 4343, open_to_read);
  folder_of(root / "data" / "home", 4343, open_to_read);
  folder_of(root / "data" / "home" / "u", other_user, fs::perms::owner_all);
  fs::create_directory_symlink(root / "data" / "home", root / "homes");
  folder_of(root / "srv", 0, open_to_read);
  folder_of(root / "rootonly", 0, fs::perms::owner_all);
  folder_of(root / "own", other_user, fs::perms::owner_all);
  folder_of(root / "own-home", other_user, fs::perms::owner_all);

  const auto cannot_be_made = [&](const fs::path& home) {
    return "database init: " + (home / ".local").string()
           + ": Permission denied, so the data folder " + (home / ".local/share/Vantrel").string()
           + " cannot be used: point XDG_DATA_HOME at a folder of your own\n";
  };
  struct Case {
    const char* what;
    fs::path home;
    fs::path account_home;  // of their password entry; empty: no account
    std::string said;       // empty: a working start
    std::string way_out;    // the setting that the refusal names, taken
  };
  const Case cases[] = {
      {"their account's home below a service account's folder", root / "svc" / "u",
       root / "svc" / "u", "", ""},
      {"their account's home where root's link leads into an administrator's folder",
       root / "homes" / "u", root / "homes" / "u", "", ""},
      {"that home handed over, their account's home elsewhere", root / "svc" / "u",
       root / "own-home",
       "The home folder " + (root / "svc" / "u").string() + " leads through "
           + (root / "svc").string()
           + ", which belongs to user 4343, not to user 4242, who runs the program, and another "
             "user's folders are not used: set HOME to a folder of your own\n",
       "HOME=" + (root / "own-home").string()},
      {"a home of root's that they may read, as /",
       root / "srv",
       {},
       cannot_be_made(root / "srv"),
       "XDG_DATA_HOME=" + (root / "own").string()},
      {"a home of root's closed to them, as /root",
       root / "rootonly",
       {},
       cannot_be_made(root / "rootonly"),
       "XDG_DATA_HOME=" + (root / "own").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = [&](const std::string& setting) {
      std::string line = "env -u XDG_DATA_HOME HOME=" + shell_quoted(c.home.string()) + " ";
      if (!c.account_home.empty()) {
        line += "VANTREL_PASSWD_HOME=" + shell_quoted(c.account_home.string()) + " ";
      }
      return run_command(line + setting + " " + preloaded(VANTREL_PASSWD_ENTRY, "")
                         + "setpriv --reuid=4242 --regid=4242 --clear-groups " + VANTREL_INVOKE
                         + " usage_stats 2>&1 >/dev/null");
    };
    const auto outcome = start("");
    EXPECT_EQ(outcome.output, c.said);
    EXPECT_EQ(outcome.exit_code, c.said.empty() ? 0 : 101);
    if (c.said.empty()) {
      EXPECT_EQ(owner_of(c.home / ".local/share/Vantrel/vantrel.db"), other_user);
    } else {
      const auto taken = start(c.way_out);
      EXPECT_EQ(taken.exit_code, 0) << taken.output;
    }
  }
  EXPECT_FALSE(fs::exists(root / "srv" / ".local"));
}

// An item goes back to its place whatever HOME says at the restore: a home
// reached through a link at the run and by its real path now, the other way
// round, or a home that holds none of the run's scan folders.
TEST(Driver, ItemsAreRestoredHoweverHomeIsSpelledToday) {
  struct Case {
    const char* what;
    const char* run_home;  // below the temporary root
    const char* restore_home;
  };
  const Case cases[] = {
      {"through a link, then by its real path", "home-link", "home"},
      {"by its real path, then through a link", "home", "home-link"},
      {"through a link, then another home", "home-link", "another-home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    fs::create_directory_symlink(env.home(), env.root() / "home-link");
    const fs::path dist = env.file("Projects/web/dist/bundle.js", large);
    const fs::path build = env.file("Projects/app/build/app.bin", large + 1);
    setenv("HOME", (env.root() / c.run_home).c_str(), 1);
    const nj executed = scan_and_execute();
    ASSERT_EQ(executed["recovery"].size(), 2u);
    EXPECT_FALSE(fs::exists(dist));
    setenv("HOME", (env.root() / c.restore_home).c_str(), 1);
    for (const auto& item : executed["recovery"]) {
      resolved("restore_recovery_item", nj{{"id", item["id"]}}.dump());
    }
    EXPECT_TRUE(fs::exists(dist));
    EXPECT_TRUE(fs::exists(build));
  }
}

// The data folder was in a folder that everyone may write to and has moved
// since the run, the database with it. Where it was, a second user makes the
// record's quarantine place, with a file of their own, or a link of theirs
// that leads elsewhere. The restore takes the item from today's quarantine,
// as its record lives beside it, and leaves what is at the old place alone.
TEST(Driver, ARestoreTakesItsItemFromTheQuarantineOfItsRecord) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give an entry to another user";
  struct Case {
    const char* what;
    bool link;  // their link at the old data folder, or their file at the old place
  };
  const Case cases[] = {{"their file where the item once was", false},
                        {"their link where the data folder was", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    const fs::path pub = public_folder(env);
    const fs::path setup = env.home() / "Downloads" / "setup.bin";
    fs::create_directories(setup.parent_path());
    std::ofstream(setup) << "item";
    setenv("XDG_DATA_HOME", (pub / "xd").c_str(), 1);
    const nj executed =
        resolved("execute_plan", nj{{"plan", plan_of(nj::array({plan_item("s", setup)}))}}.dump());
    ASSERT_EQ(executed["recovery"].size(), 1u);
    const nj record = executed["recovery"][0];
    const fs::path old_place = record["quarantinePath"].get<std::string>();
    ASSERT_TRUE(old_place.string().starts_with((pub / "xd").string())) << old_place;

    fs::rename(pub / "xd", env.root() / "data2");
    setenv("XDG_DATA_HOME", (env.root() / "data2").c_str(), 1);
    const fs::path theirs = c.link ? pub / "xd" : old_place;
    if (c.link) {
      fs::create_directory(pub / "elsewhere");
      fs::create_directory_symlink(pub / "elsewhere", theirs);
      give_to(pub / "elsewhere", other_user);
    } else {
      fs::create_directories(old_place.parent_path());
      std::ofstream(old_place) << "theirs";
      give_to(pub / "xd", other_user);
    }
    ASSERT_EQ(::lchown(theirs.c_str(), other_user, other_user), 0);

    const nj restored = resolved("restore_recovery_item", nj{{"id", record["id"]}}.dump());
    EXPECT_EQ(restored["quarantinePath"], record["quarantinePath"]);
    EXPECT_FALSE(restored.value("restoredAt", nj()).is_null());
    std::ifstream back(setup);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "item");
    EXPECT_EQ(owner_of(setup), 0u);
    EXPECT_EQ(owner_of(theirs), other_user);
    if (c.link) {
      EXPECT_TRUE(fs::is_empty(pub / "elsewhere"));
    }
    const fs::path today = env.root() / "data2" / old_place.lexically_relative(pub / "xd");
    EXPECT_FALSE(fs::exists(fs::symlink_status(today)));
  }
}

// In a quarantine that an older build left open to everyone, a second user
// puts a run folder of theirs in the place of the user's, holding a file of
// theirs under the item's name. The restore takes nothing from it and says
// so; the item stays restorable, and goes back once its folder is back.
TEST(Driver, ARestoreTakesNothingFromAnotherUsersRunFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give an entry to another user";
  temp_environment env;
  const fs::path setup = env.file("Downloads/setup.bin", 1);
  const nj executed =
      resolved("execute_plan", nj{{"plan", plan_of(nj::array({plan_item("s", setup)}))}}.dump());
  ASSERT_EQ(executed["recovery"].size(), 1u);
  const nj record = executed["recovery"][0];
  const fs::path quarantined = record["quarantinePath"].get<std::string>();
  const fs::path folder = quarantined.parent_path();
  fs::rename(folder, env.root() / "aside");
  fs::create_directory(folder);
  std::ofstream(quarantined) << "theirs";
  give_to(folder, other_user);

  const std::string restore = nj{{"id", record["id"]}}.dump();
  const auto refused = invoke("restore_recovery_item", restore);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.output, folder.string()
                                + " is a folder owned by user 4242, not by user 0, who runs the "
                                  "program, so the restore takes nothing from it; nothing was "
                                  "moved.\n");
  EXPECT_FALSE(fs::exists(setup));
  EXPECT_EQ(owner_of(quarantined), other_user);

  fs::remove_all(folder);
  fs::rename(env.root() / "aside", folder);
  resolved("restore_recovery_item", restore);
  EXPECT_EQ(owner_of(setup), 0u);
}

// In a folder that everyone may write to, a second user takes the name of a
// home that has moved since the run: a link to today's home, or folders of
// their own, or a folder on the way that the user's own link there leads
// through. The restore answers which entry stopped it, as it met it, also
// when that entry is gone by the time the answer is written; the item stays
// in the quarantine, its record restorable, and goes back once the way is
// the user's own again.
TEST(Driver, ARestorePassesNothingOfAnotherUserAndTheItemStaysRestorable) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give an entry to another user";
  enum class theirs { link, folders, folder_behind_own_link };
  struct Case {
    const char* what;
    theirs layout;
    bool taken_away;    // their entry goes right after the restore met it
    const char* named;  // below the public folder
  };
  const Case cases[] = {
      {"their link spells the old home", theirs::link, false, "vh"},
      {"their folders stand where the old home was", theirs::folders, false, "vh"},
      {"their link goes right after the restore met it", theirs::link, true, "vh"},
      {"their folder lies where the user's own link leads", theirs::folder_behind_own_link, false,
       "theirs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_environment env;
    const fs::path pub = public_folder(env);
    const fs::path old_home = pub / "vh";
    fs::create_directories(old_home / "Downloads");
    std::ofstream(old_home / "Downloads" / "setup.bin") << "bundle";
    setenv("HOME", old_home.c_str(), 1);
    const nj executed = resolved(
        "execute_plan",
        nj{{"plan", plan_of(nj::array({plan_item("s", old_home / "Downloads" / "setup.bin")}))}}
            .dump());
    ASSERT_EQ(executed["recovery"].size(), 1u);
    const nj record = executed["recovery"][0];
    const std::string restore = nj{{"id", record["id"]}}.dump();

    setenv("HOME", env.home().c_str(), 1);
    fs::remove(env.home());
    const bool link = c.layout == theirs::link;
    if (link) {
      fs::rename(old_home, env.home());
      fs::create_directory_symlink(env.home(), old_home);
      ASSERT_EQ(::lchown(old_home.c_str(), other_user, other_user), 0);
    } else {
      fs::remove_all(old_home);
      fs::create_directories(env.home());
      const fs::path top = c.layout == theirs::folders ? old_home : pub / "theirs";
      for (const auto& folder : {top, top / "Downloads"}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        ASSERT_EQ(::lchown(folder.c_str(), other_user, other_user), 0);
      }
      if (c.layout == theirs::folder_behind_own_link) fs::create_directory_symlink(top, old_home);
    }
    const std::string taken_away =
        preloaded(VANTREL_TAKE_AWAY_AT_LSTAT, "VANTREL_TAKE_AWAY=" + shell_quoted(old_home));
    const auto refused = run_command((c.taken_away ? taken_away : std::string()) + VANTREL_INVOKE
                                     + " restore_recovery_item " + shell_quoted(restore) + " 2>&1");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.output, (pub / c.named).string()
                                  + (link ? " is a symbolic link" : " is a folder")
                                  + " owned by user 4242, so the restore does not "
                                  + (link ? "follow" : "enter") + " it; nothing was moved.\n");
    EXPECT_FALSE(fs::exists(old_home / "Downloads" / "setup.bin"));
    EXPECT_TRUE(fs::exists(record["quarantinePath"].get<std::string>()));
    const nj listed = resolved("bootstrap_payload")["recovery"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].value("restoredAt", nj()).is_null());
    for (const auto& entry : fs::directory_iterator(env.data() / "quarantine")) {
      EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
    }

    for (const auto& entry : {old_home, pub / "vh.aside", pub / "theirs"}) fs::remove_all(entry);
    if (link) fs::create_directory_symlink(env.home(), old_home);
    resolved("restore_recovery_item", restore);
    const fs::path back = (link ? env.home() : old_home) / "Downloads" / "setup.bin";
    std::ifstream in(back);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bundle");
  }
}

// Where the old home is gone, the restore makes it again. Someone who takes
// that name right before the restore makes it, and gives it up before the
// restore can open what it found, does not stop it: the folder is made after
// all, and the item goes back into folders of the user's own.
TEST(Driver, ANameTakenAndGivenUpWhileTheRestoreMakesItIsMadeAgain) {
  temp_environment env;
  const fs::path old_home = public_folder(env) / "vh";
  const fs::path setup = old_home / "Downloads" / "setup.bin";
  fs::create_directories(setup.parent_path());
  std::ofstream(setup) << "bundle";
  setenv("HOME", old_home.c_str(), 1);
  const nj executed =
      resolved("execute_plan", nj{{"plan", plan_of(nj::array({plan_item("s", setup)}))}}.dump());
  ASSERT_EQ(executed["recovery"].size(), 1u);
  fs::remove_all(old_home);
  setenv("HOME", env.home().c_str(), 1);

  const auto restored =
      run_command(preloaded(VANTREL_FLICKER_AT_MKDIRAT, "VANTREL_FLICKER=" + shell_quoted(old_home))
                  + VANTREL_INVOKE + " restore_recovery_item "
                  + shell_quoted(nj{{"id", executed["recovery"][0]["id"]}}.dump()) + " 2>&1");
  EXPECT_EQ(restored.exit_code, 0) << restored.output;
  std::ifstream in(setup);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bundle");
  EXPECT_EQ(owner_of(old_home), ::geteuid());
}

// The one test that moves the demo workspace's items, and puts them back.
TEST(Driver, DemoScanExecuteAndRestoreLeaveTheWorkspaceAsItWas) {
  temp_environment env;
  const fs::path workspace = demo_workspace_path();
  if (!fs::exists(workspace)) GTEST_SKIP() << "the set-up makes the demo workspace";
  const auto before = files_and_sizes(workspace);

  const nj scan = resolved("run_scan", R"({"mode":{"demo":null}})");
  std::set<std::string> categories, risks, actions;
  for (const auto& finding : scan["report"]["findings"]) {
    categories.insert(finding["category"]);
    risks.insert(finding["risk"]);
    actions.insert(finding["action"]);
  }
  EXPECT_EQ(categories.size(), 7u);  // every category but "unknown"
  EXPECT_EQ(risks.size(), 4u);
  EXPECT_EQ(actions.size(), 3u);

  const nj result = resolved("execute_plan", nj{{"plan", scan["plan"]}}.dump());
  ASSERT_FALSE(result["recovery"].empty());
  EXPECT_TRUE(result["skipped"].empty());
  for (const auto& item : result["recovery"]) {
    resolved("restore_recovery_item", nj{{"id", item["id"]}}.dump());
  }
  EXPECT_EQ(files_and_sizes(workspace), before);

  const nj stats = resolved("usage_stats");
  EXPECT_EQ(stats["totalScans"], 1);
  EXPECT_EQ(stats["totalExecutions"], 1);
  EXPECT_EQ(stats["totalRestores"], result["recovery"].size());
  EXPECT_EQ(stats["totalReclaimedBytes"], result["run"]["reclaimedBytes"]);
}

}  // namespace
}  // namespace vantrel::testing
