#pragma once

// A temporary home and data folder for the host's tests: the environment the
// program reads is pointed at them, and nothing outside them is touched.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "vantrel/host/app_state.hpp"
#include "vantrel/host/dispatch.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::testing {

namespace fs = std::filesystem;

class temp_environment {
 public:
  temp_environment() {
    fs::create_directories(home());
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    unsetenv("LOCALAPPDATA");
    unsetenv("VANTREL_LLM_BASE_URL");
    unsetenv("VANTREL_LLM_API_KEY");
  }

  const fs::path& root() const { return m_root.path(); }
  fs::path home() const { return m_root / "home"; }
  fs::path data() const { return m_root / "data" / "Vantrel"; }

  // A sparse file of `bytes`, with its parents.
  fs::path file(const fs::path& relative, std::uintmax_t bytes) const {
    const fs::path path = home() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, bytes);
    return path;
  }

 private:
  temp_folder m_root;
};

// Runs SQL on the database behind the store's back, to break or repair it.
inline void run_sql(const fs::path& db, const char* sql) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
  sqlite3_free(message);
  sqlite3_close(connection);
}

// Each regular file below `root` with its length, to compare trees.
inline std::set<std::string> files_and_sizes(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.insert(fs::relative(entry.path(), root).string() + " "
                   + std::to_string(entry.file_size()));
    }
  }
  return files;
}

// A quarantine item of a plan as the page sends it, and a plan of such items.
inline nlohmann::json plan_item(const std::string& id, const fs::path& path,
                                std::uint64_t bytes = 1) {
  return {{"id", id},
          {"findingId", id},
          {"name", id},
          {"path", path},
          {"expectedBytes", bytes},
          {"action", "quarantine"},
          {"risk", "safe"},
          {"requiresElevation", false},
          {"recoverable", true},
          {"explanation", ""}};
}

inline nlohmann::json plan_of(const nlohmann::json& items) {
  return {{"id", "p"},
          {"reportId", "r"},
          {"generatedAt", "2025-03-04T09:15:27Z"},
          {"items", items},
          {"totalRecoverableBytes", items.size()},
          {"safeItemCount", items.size()},
          {"guidedItemCount", 0}};
}

// Two rebuildable folders above the focused scan's threshold.
inline constexpr std::uintmax_t large = 300ULL << 20;

struct host : ::testing::Test {
  temp_environment env;
  std::unique_ptr<AppState> state;
  // No endpoint, and a release service on a closed loopback port: nothing
  // here reaches the network.
  host_services services{
      .llm = {}, .releases = {.api_base = "http://127.0.0.1:9", .web_base = "http://127.0.0.1:9"}};

  void SetUp() override {
    env.file("Projects/web/dist/bundle.js", large);
    env.file("Projects/app/build/app.bin", large + 1);
    auto started = start_up();
    ASSERT_TRUE(started) << started.error().message;
    state = std::move(*started);
  }

  invoke_answer call(std::string_view command, const invoke_arguments& arguments) {
    auto answer = invoke_handler(*state, services, command, arguments);
    if (!answer) return {.resolved = false, .text = command_not_found(command)};
    return *answer;
  }

  invoke_answer call(std::string_view command, const char* arguments = "{}") {
    return call(command, invoke_arguments(nlohmann::json::parse(arguments)));
  }

  // The resolved JSON; fails the test on a rejection.
  nlohmann::json ok(std::string_view command,
                    const nlohmann::json& arguments = nlohmann::json::object()) {
    auto answer = call(command, invoke_arguments(arguments));
    EXPECT_TRUE(answer.resolved) << command << ": " << answer.text;
    return answer.resolved ? nlohmann::json::parse(answer.text) : nlohmann::json();
  }

  void poison() {
    try {
      (void)state->settings.with([](AppSettings&) -> int { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
    }
  }
};

}  // namespace vantrel::testing
