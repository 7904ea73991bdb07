/*
 * Checks the application context that build_app_context produces from an empty asset table: its
 * identity, its single fixed-size window, its security settings and its default icon. It also
 * covers the version and URL parsers, how the grant resolves permissions, how answer_builtin
 * checks and answers built-in calls, window-label globs, and building the context on a dedicated
 * thread. Most tests share one context built on first use; tests that change it build their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <map>
#include <stdexcept>

#include "builtins.hpp"
#include "vantrel/webview/app_context.hpp"

namespace vantrel::webview {
namespace {

using nlohmann::json;

// A function-local static is built on the first call, and C++ makes that first build thread-safe;
// later calls return the same object, so tests must not modify it.
const AppContext& context() {
  static const AppContext built = build_app_context({});
  return built;
}

TEST(Context, FixesIdentityWindowAndSettings) {
  const auto& c = context();
  EXPECT_EQ(c.config.identifier, "com.quorvel.vantrel");
  EXPECT_EQ(c.config.product_name, "Vantrel");
  EXPECT_EQ(c.config.version, "1.0.1");
  EXPECT_EQ(c.package.name, "Vantrel");
  EXPECT_EQ(c.package.package_name, "vantrel-desktop");
  EXPECT_EQ(std::tie(c.package.version.major, c.package.version.minor, c.package.version.patch),
            std::make_tuple(1U, 0U, 1U));
  EXPECT_TRUE(c.package.version.pre_release.empty() && c.package.version.build.empty());

  // ASSERT stops the test here if the count differs, so the window checks below only run when
  // there is exactly one window.
  ASSERT_EQ(c.config.windows.size(), 1U);
  const auto& w = c.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Vantrel");
  EXPECT_EQ(w.url, "index.html");
  // The optional limits are dereferenced, so all four must be set; min and max both equal
  // 1180x756, which pins the size and matches the non-resizable flags on the next line.
  EXPECT_EQ(
      (std::array{w.width, w.height, *w.min_width, *w.min_height, *w.max_width, *w.max_height}),
      (std::array{1180, 756, 1180, 756, 1180, 756}));
  EXPECT_TRUE(w.center && !w.resizable && !w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.use_https_scheme);

  EXPECT_EQ(c.config.security.csp, std::nullopt);
  EXPECT_EQ(c.config.security.dev_csp, std::nullopt);
  EXPECT_FALSE(c.config.security.freeze_prototype || c.config.security.asset_protocol);
  EXPECT_FALSE(c.config.global_api || c.config.tray_icon);
  EXPECT_TRUE(c.plugin_scripts.empty() && c.config.plugins.empty());
  EXPECT_EQ(c.config.build.frontend_dist, "../dist");
  EXPECT_EQ(c.config.build.dev_url.port, 1420);
  EXPECT_EQ(c.config.build.dev_url.path, "/");
  EXPECT_THAT(c.config.bundle.icons,
              ::testing::ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                     "icons/icon.icns", "icons/icon.ico"));

  // The default icon is 32 pixels square in RGBA, so 32 * 32 * 4 = 4096 bytes, and the loop steps
  // one 4-byte pixel at a time.
  EXPECT_EQ(c.app_icon, std::nullopt);
  const auto& icon = c.default_window_icon;
  ASSERT_EQ(icon.rgba.size(), 4096U);
  EXPECT_EQ(icon.width, 32);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    // ASSERT ends the loop at the first pixel that differs from this single value, instead of
    // reporting up to 1024 failures.
    ASSERT_EQ((std::array{icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]}),
              (std::array<std::uint8_t, 4>{0xF4, 0xB6, 0x3C, 0xFF}));
  }
}

TEST(Context, ParsesVersionsAndUrls) {
  // The pre-release part follows '-' and the build part follows '+', so "2.10.3-rc.1+build.5"
  // yields 2, 10, 3, "rc.1" and "build.5".
  const auto v = semantic_version::parse("2.10.3-rc.1+build.5");
  EXPECT_EQ(std::tie(v.major, v.minor, v.patch), std::make_tuple(2U, 10U, 3U));
  EXPECT_EQ(v.pre_release, "rc.1");
  EXPECT_EQ(v.build, "build.5");
  // Each of these must throw: too few or too many parts, a leading zero, an empty part,
  // non-digits, and empty input.
  for (const char* bad : {"1.0", "1.0.1.2", "01.0.1", "1..1", "a.b.c", ""}) {
    EXPECT_THROW(semantic_version::parse(bad), std::invalid_argument) << bad;
  }
  // These URLs lack a scheme, lack a host, or have a port above 65535.
  for (const char* bad : {"localhost:1420", "http://:1420/", "http://localhost:99999/"}) {
    EXPECT_THROW(parsed_url::parse(bad), std::invalid_argument) << bad;
  }
}

// The grant allows exactly the read-only queries of the nine default sets,
// from the window "main" only; the program's commands never meet it.
TEST(Grant, ResolvesTheNineDefaultSetsForMainOnly) {
  const auto& grant = context().grant;
  EXPECT_EQ(grant.manifests.size(), 10U);
  // 88 is the sum of the per-plugin counts below: 7+4+5+22+8+1+11+4+26.
  EXPECT_EQ(grant.allowed.size(), 88U);
  std::map<std::string, int> per_plugin;
  for (const auto& entry : grant.allowed) {
    ++per_plugin[entry.plugin];
    EXPECT_TRUE(entry.local);
    EXPECT_EQ(entry.windows.text(), "main");
  }
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 7},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 11},
                                                    {"webview", 4},
                                                    {"window", 26}}));
  // allows matches the plugin, command and window label exactly and is case-sensitive, so "main2",
  // "Main" and the writing command set_title are all refused.
  EXPECT_TRUE(grant.allows("window", "title", "main"));
  EXPECT_FALSE(grant.allows("window", "title", "main2"));
  EXPECT_FALSE(grant.allows("window", "set_title", "main"));
  EXPECT_FALSE(grant.allows("window", "title", "Main"));
}

// Each call either resolves with JSON text or is refused with a message. Refusals come from a
// wrong argument type, a window label outside the grant, a command outside the grant, a command
// unsupported on this platform, or a name that is not a known command. In the inner_size answer,
// height comes before width because nlohmann::json objects keep their keys sorted.
TEST(Grant, BuiltInCallsAreCheckedAndAnswered) {
  window_facts facts;
  facts.title = "Vantrel";
  facts.width = 1180;
  facts.height = 756;
  struct Case {
    const char* command;
    const char* label;
    json arguments;
    bool resolved;
    std::string text;
  };
  const Case cases[] = {
      {"core.window.title", "main", {}, true, "\"Vantrel\""},
      {"core.window.inner_size", "main", {}, true, R"({"height":756,"width":1180})"},
      {"core.app.version", "main", {}, true, "\"1.0.1\""},
      {"core.path.basename", "main", {{"path", "/a/b.txt"}}, true, "\"b.txt\""},
      {"core.path.basename",
       "main",
       {{"path", 3}},
       false,
       "invalid args `path` for command `core.path.basename`: expected a string"},
      {"core.window.title",
       "settings",
       {},
       false,
       "command core.window.title is not allowed on window settings by the grant"},
      {"core.window.set_title",
       "main",
       {{"title", "x"}},
       false,
       "command core.window.set_title is not allowed on window main by the grant"},
      {"core.menu.items",
       "main",
       {},
       false,
       "command core.menu.items is not supported on this platform"},
      {"core.window.fly", "main", {}, false, "Command core.window.fly not found"},
      {"core.window", "main", {}, false, "Command core.window not found"},
      {"core.core.default", "main", {}, false, "Command core.core.default not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = answer_builtin(context(), c.label, c.command, c.arguments, facts);
    // Every name starting with "core." gets an answer, even a refusal; an empty result would mean
    // the name was not treated as built-in.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->resolved, c.resolved);
    EXPECT_EQ(answer->text, c.text);
  }
}

// With the grant emptied and an unknown window, each of these names still yields nullopt,
// including "window.set_title" and a bare "core". So only names with the "core." prefix are taken
// as built-in, whatever the grant allows.
TEST(Grant, ProgramCommandsNeverMeetIt) {
  AppContext without_grant = build_app_context({});
  without_grant.grant.allowed.clear();
  for (const char* command :
       {"run_scan", "execute_plan", "restore_recovery_item", "usage_stats", "update_settings",
        "bootstrap_payload", "check_for_updates", "window.set_title", "core"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(answer_builtin(without_grant, "other", command, json::object(), {}), std::nullopt);
  }
}

// In a pattern, '*' matches any run of characters, including none, and '?' matches exactly one.
// The whole label must match, so "main" rejects both "mai" and "mainx". In "ab?" the '?' is only a
// label character, and it is extra after "ab".
TEST(Grant, WindowGlobs) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {{"main", "main", true}, {"main", "mai", false},   {"main", "mainx", false},
                        {"m*", "main", true},   {"*n", "main", true},     {"m?in", "main", true},
                        {"*", "", true},        {"a*b*c", "axbyc", true}, {"a*b", "ab?", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(glob_pattern(c.pattern).matches(c.label), c.matches) << c.pattern << " " << c.label;
  }
}

TEST(ContextThread, BuildsOnAnEightMebibyteStackNamedForItsTask) {
  std::size_t stack = 0;
  std::array<char, 16> name{};
  // The builder runs on the new thread, so it reads that thread's own stack size and name before
  // building the context.
  auto built = build_app_context_on_thread({}, [&](AssetTable assets) {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    // Linux thread names hold at most 15 characters plus the terminator, hence the 16-byte buffer;
    // "make-context" fits.
    pthread_getname_np(pthread_self(), name.data(), name.size());
    return build_app_context(std::move(assets));
  });
  ASSERT_TRUE(built);
  EXPECT_EQ(built->config.identifier, "com.quorvel.vantrel");
  EXPECT_GE(stack, context_thread_stack);
  EXPECT_STREQ(name.data(), "make-context");
}

// An exception thrown by the builder does not escape; it becomes a false result whose message is
// the exception text with a fixed prefix.
TEST(ContextThread, AFailureInsideBecomesOneLine) {
  auto built = build_app_context_on_thread({}, [](AssetTable) -> AppContext {
    throw std::invalid_argument("not a semantic version: x");
  });
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message,
            "creating the generated context failed: not a semantic version: x");
}

}  // namespace
}  // namespace vantrel::webview
