// The finding rules as pure functions: no disk involved.

#include <gtest/gtest.h>

#include <regex>

#include "vantrel/core/path_text.hpp"
#include "vantrel/core/scanner.hpp"
#include "vantrel/core/texts.hpp"

namespace vantrel {
namespace {

// One mebibyte (2^20 bytes); thresholds are written as multiples so that "512 * mib - 1" sits
// exactly one byte below a limit.
constexpr std::uint64_t mib = 1ULL << 20;
// A fixed clock handed to match_file_rules, so ages do not depend on when the test runs; nanos of
// 500 lets a case subtract one nanosecond without borrowing from seconds.
constexpr date_time now{.seconds = 1'750'000'000, .nanos = 500};

// Keeps the nanos of `now` unchanged, so before_now(30 * 86'400) lies exactly thirty days back, to
// the nanosecond.
date_time before_now(std::int64_t seconds) {
  return date_time{.seconds = now.seconds - seconds, .nanos = now.nanos};
}

// Builds the same entry_facts a scan would derive from a disk entry: the path lowered with
// backslashes made slashes, its last component, and that name lowered. Folders go to
// match_folder_rules and files to match_file_rules, and only the file rules receive the clock.
// cargo_toml_beside defaults to false, so only the Rust test sets it.
std::optional<finding_rule> rule_for(std::string_view path, bool folder, std::uint64_t bytes,
                                     bool demo, std::optional<date_time> modified,
                                     bool cargo_toml_beside = false) {
  const std::string lowered_path = lowered_path_text(path);
  const auto name = last_component(path);
  // When last_component yields nothing, the lowered name is an empty string next to an empty
  // optional name.
  const std::string lowered_name = name ? lower_case(*name) : std::string();
  const entry_facts facts{.name = name,
                          .lowered_name = lowered_name,
                          .lowered_path = lowered_path,
                          .bytes = bytes,
                          .modified = modified,
                          .cargo_toml_beside = cargo_toml_beside};
  // Staleness is measured against the fixed `now`, never the wall clock.
  return folder ? match_folder_rules(facts, demo) : match_file_rules(facts, demo, now);
}

// One table row; expected is std::nullopt where no rule may match.
struct Case {
  const char* path;
  std::uint64_t bytes;
  bool demo;
  std::optional<date_time> modified;
  std::optional<FindingCategory> expected;
};

// ASSERT_EQ on the presence of a rule returns from this helper at the first mismatch, so an empty
// optional is never dereferenced. The category is compared only when both sides agree that a rule
// matched, and SCOPED_TRACE names the path in any failure.
template <std::size_t N>
void expect_categories(const Case (&cases)[N], bool folder) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto rule = rule_for(c.path, folder, c.bytes, c.demo, c.modified);
    ASSERT_EQ(rule.has_value(), c.expected.has_value());
    if (rule) {
      EXPECT_EQ(rule->category, *c.expected);
    }
  }
}

TEST(FileRules, FirstMatchingRuleDecides) {
  using enum FindingCategory;
  // n whole days before `now`: 40 days counts as stale and 10 days does not, against the 30-day
  // limit pinned in the edge test.
  const auto days = [](std::int64_t n) { return before_now(n * 86'400); };
  // The rows pin precedence where several rules could fit. "setup (1).exe" at 10 days is too fresh
  // for the installer rule but is still a duplicate, and "disk (1).vhdx" is a duplicate rather
  // than a virtual machine. A fresh installer counts when "old" appears anywhere in its path, even
  // inside "Holdings". The duplicate marker is case-sensitive, since "(Copy)" misses. Demo rows
  // drop the Downloads condition and the size floor, and a demo archive needs no time at all.
  const Case cases[] = {
      {"/home/me/Downloads/setup.exe", 600 * mib, false, days(40), download_installer},
      {"/home/me/Downloads/setup.exe", 600 * mib, false, days(10), std::nullopt},
      {"/home/me/Downloads/old/setup.exe", 600 * mib, false, days(10), download_installer},
      {"/home/me/Downloads/Holdings/setup.exe", 600 * mib, false, days(10), download_installer},
      {"/home/me/Downloads/Setup.EXE", 600 * mib, false, days(40), download_installer},
      {"C:\\Users\\me\\DOWNLOADS\\tool.msi", 600 * mib, false, days(40), download_installer},
      {"/home/me/Downloads/app.tar.gz", 600 * mib, false, days(40), std::nullopt},
      {"/home/me/Desktop/setup.exe", 600 * mib, false, days(40), std::nullopt},
      {"/demo/setup.exe", 6 * mib, true, days(40), download_installer},
      {"/demo/setup.exe", 6 * mib, true, days(10), std::nullopt},
      {"/demo/app.zip", 6 * mib, true, std::nullopt, download_installer},
      {"/home/me/Downloads/app.zip", 600 * mib, false, std::nullopt, std::nullopt},
      {"/home/me/Downloads/setup (1).exe", 600 * mib, false, days(10), duplicate},
      {"/home/me/Videos/movie (1).mkv", 600 * mib, false, days(1), duplicate},
      {"/home/me/Videos/movie (copy).mkv", 600 * mib, false, days(1), duplicate},
      {"/home/me/Videos/movie (Copy).mkv", 600 * mib, false, days(1), std::nullopt},
      {"/home/me/VMs/disk (1).vhdx", 600 * mib, false, days(1), duplicate},
      {"/home/me/VMs/disk.VHDX", 600 * mib, false, days(1), virtual_machine},
      {"/home/me/VMware/notes.txt", 600 * mib, false, days(1), virtual_machine},
      {"/home/me/vmware", 600 * mib, false, days(1), std::nullopt},
  };
  // false sends every row through the file rules.
  expect_categories(cases, false);
}

// Size limits are inclusive: 512 MiB matches in a focused scan and 5 MiB in a demo scan, and one
// byte less misses. Age must strictly exceed 30 days, so exactly thirty days with equal nanos
// misses and one nanosecond older matches.
TEST(FileRules, ThresholdAndStalenessEdgesAreInclusiveAsWritten) {
  // matches compares only whether some rule applied, not which category it gave.
  struct Edge {
    const char* what;
    const char* path;
    std::uint64_t bytes;
    bool demo;
    date_time modified;
    bool matches;
  };
  // One day old, so only size decides the threshold rows.
  const date_time recent = before_now(86'400);
  // In the last row nanos becomes 499, so the one-nanosecond step stays inside the same second.
  const Edge edges[] = {
      {"focused threshold", "/x/a (1).bin", 512 * mib, false, recent, true},
      {"one byte less", "/x/a (1).bin", 512 * mib - 1, false, recent, false},
      {"demo threshold", "/x/a (1).bin", 5 * mib, true, recent, true},
      {"demo one byte less", "/x/a (1).bin", 5 * mib - 1, true, recent, false},
      {"exactly 30 days is not stale", "/d/Downloads/a.exe", 600 * mib, false,
       before_now(30 * 86'400), false},
      {"a nanosecond older is", "/d/Downloads/a.exe", 600 * mib, false,
       date_time{.seconds = now.seconds - 30 * 86'400, .nanos = now.nanos - 1}, true},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(rule_for(e.path, false, e.bytes, e.demo, e.modified).has_value(), e.matches);
  }
}

TEST(FolderRules, FirstMatchingRuleDecides) {
  using enum FindingCategory;
  // Folder rules receive no clock; this time only fills the facts.
  const auto at = before_now(86'400);
  // "…/.claude/backup/x/dist" is an AI backup rather than a build artifact, and "/srv/docker/dist"
  // is a build artifact while "/srv/docker/volumes" is docker data. So the backup rule is checked
  // before the build names, and the build names before the docker path test. A backup folder or
  // VMware folder itself misses; only entries beneath it match. Name matching ignores case
  // ("DIST"), and node_modules is not treated as build output. The last four rows pin the
  // inclusive folder limits: 256 MiB focused and 8 MiB demo.
  const Case cases[] = {
      {"/home/me/.codex/backup/2024-10-01", 300 * mib, false, at, ai_backup},
      {"/home/me/.codex/backup", 300 * mib, false, at, std::nullopt},
      {"/home/me/.claude/backup/x/dist", 300 * mib, false, at, ai_backup},
      {"/p/DIST", 300 * mib, false, at, build_artifact},
      {"/p/DerivedData", 300 * mib, false, at, build_artifact},
      {"/p/out", 300 * mib, false, at, build_artifact},
      {"/p/coverage", 300 * mib, false, at, build_artifact},
      {"/p/node_modules", 300 * mib, false, at, std::nullopt},
      {"/x/Temp", 300 * mib, false, at, cache},
      {"/x/Caches", 300 * mib, false, at, cache},
      {"/Users/me/Library/Caches/com.app", 300 * mib, false, at, cache},
      {"C:\\Users\\me\\AppData\\Local\\Temp\\setup", 300 * mib, false, at, cache},
      {"/srv/docker/volumes", 300 * mib, false, at, docker_data},
      {"/srv/docker/dist", 300 * mib, false, at, build_artifact},
      {"/p/app.dockerignore", 300 * mib, false, at, std::nullopt},
      {"/vms/Ubuntu.pvm", 300 * mib, false, at, virtual_machine},
      {"/home/me/VMware", 300 * mib, false, at, std::nullopt},
      {"/home/me/VMware/win11", 300 * mib, false, at, virtual_machine},
      {"/", 300 * mib, false, at, std::nullopt},
      {"/p/dist", 256 * mib, false, at, build_artifact},
      {"/p/dist", 256 * mib - 1, false, at, std::nullopt},
      {"/p/dist", 8 * mib, true, at, build_artifact},
      {"/p/dist", 8 * mib - 1, true, at, std::nullopt},
  };
  // true sends every row through the folder rules.
  expect_categories(cases, true);
}

// This rule needs both the exact name "target" and a manifest beside it. "Target" with a manifest
// misses, so this comparison uses the name as spelled rather than lowered. A match carries its own
// name_key and a 0.99 confidence, which sets it apart from the generic build names.
TEST(FolderRules, RustTargetNeedsItsExactNameAndACargoManifest) {
  const auto at = before_now(86'400);
  const auto rust = rule_for("/p/target", true, 300 * mib, false, at, true);
  ASSERT_TRUE(rust.has_value());
  EXPECT_EQ(rust->category, FindingCategory::build_artifact);
  EXPECT_EQ(rust->name_key, "finding.rust.name");
  EXPECT_FLOAT_EQ(rust->confidence, 0.99F);
  // Without the manifest the same folder matches nothing, since "target" is not among the other
  // build names.
  EXPECT_FALSE(rule_for("/p/target", true, 300 * mib, false, at, false).has_value());
  EXPECT_FALSE(rule_for("/p/Target", true, 300 * mib, false, at, true).has_value());
  // Without the manifest, a path test further down may still claim it.
  EXPECT_EQ(rule_for("/srv/docker/target", true, 300 * mib, false, at, false)->category,
            FindingCategory::docker_data);
}

// Risk, action, confidence and tags come from the rule. The key_prefix drives the texts:
// new_finding looks up prefix plus ".reason", ".impact" and ".access" in the requested language.
// The two .pvm rows show demo mode raising that rule's confidence from 0.96 to 0.99.
TEST(FindingRules, EachRuleCarriesItsRiskActionConfidenceAndTexts) {
  struct Expect {
    const char* path;
    bool folder;
    bool demo;
    RiskLevel risk;
    ActionKind action;
    float confidence;
    std::vector<std::string> tags;
    const char* key_prefix;
  };
  using enum RiskLevel;
  using enum ActionKind;
  // Ninety days old, and 600 MiB at the call below, clears every age and size limit, so only the
  // path decides which rule applies.
  const date_time old = before_now(90 * 86'400);
  const Expect expects[] = {
      {"/d/Downloads/a.exe",
       false,
       false,
       archive,
       quarantine,
       0.89F,
       {"downloads", "installer"},
       "finding.installer"},
      {"/d/a (1).bin",
       false,
       false,
       archive,
       quarantine,
       0.65F,
       {"duplicate"},
       "finding.duplicate"},
      {"/d/a.qcow2", false, false, blocked, analyze_only, 0.97F, {"vm"}, "finding.vmFile"},
      {"/h/.codex/backup/s",
       true,
       false,
       archive,
       quarantine,
       0.97F,
       {"ai", "backup"},
       "finding.ai"},
      {"/p/build", true, false, safe, quarantine, 0.92F, {"build", "rebuildable"}, "finding.build"},
      {"/p/caches", true, false, archive, quarantine, 0.9F, {"cache"}, "finding.cache"},
      {"/p/docker", true, false, cautious, guided_cleanup, 0.95F, {"docker"}, "finding.docker"},
      {"/p/a.pvm", true, false, blocked, analyze_only, 0.96F, {"vm"}, "finding.vm"},
      {"/p/a.pvm", true, true, blocked, analyze_only, 0.99F, {"vm"}, "finding.vm"},
  };
  // A lower-case version-4 UUID: the version digit is 4 and the variant digit one of 8, 9, a or b.
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& e : expects) {
    SCOPED_TRACE(std::string(e.path) + (e.demo ? " demo" : ""));
    const auto rule = rule_for(e.path, e.folder, 600 * mib, e.demo, old);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->key_prefix, e.key_prefix);
    // 7 and `old` come back as expectedBytes and modifiedAt, and "ja" chooses the language of the
    // three looked-up texts.
    const Finding finding = new_finding(*rule, e.path, "n", 7, old, "ja");
    EXPECT_TRUE(std::regex_match(finding.id, uuid_v4)) << finding.id;
    EXPECT_EQ(finding.risk, e.risk);
    EXPECT_EQ(finding.action, e.action);
    EXPECT_EQ(finding.confidence, e.confidence);
    EXPECT_EQ(finding.tags, e.tags);
    EXPECT_EQ(finding.path, e.path);
    EXPECT_EQ(finding.expectedBytes, 7U);
    EXPECT_EQ(finding.modifiedAt, old);
    const std::string prefix = e.key_prefix;
    EXPECT_EQ(finding.reason, translate("ja", prefix + ".reason"));
    EXPECT_EQ(finding.impact, translate("ja", prefix + ".impact"));
    EXPECT_EQ(finding.accessHint, std::string(translate("ja", prefix + ".access")));
  }
}

TEST(LoweredPath, UsesTheFullUnicodeMappingAfterMakingBackslashesSlashes) {
  struct LowerCase {
    const char* what;
    const char* path;
    const char* lowered;
  };
  const LowerCase cases[] = {
      {"ascii", "C:\\Users\\Me\\Downloads", "c:/users/me/downloads"},
      {"final sigma", "/ΟΔΥΣΣΕΥΣ/ΣΟΦΙΑ", "/οδυσσευς/σοφια"},
      {"kelvin sign becomes ascii k", "/DOC\u212AER", "/docker"},
      {"dotted capital I keeps its dot", "/\u0130STANBUL", "/i\u0307stanbul"},
      {"replacement character kept", "/a\uFFFDB", "/a\uFFFDb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lowered_path_text(c.path), c.lowered);
  }
}

// The sort is stable and largest first. Sizes 5, 9, 9, 1, 12, 9, 3 give f4 (12), then the three
// nines in insertion order f1, f2, f5, then f0 (5), f6 (3) and f3 (1).
TEST(SortFindings, LargestFirstAndEqualSizesInDiscoveryOrder) {
  std::vector<Finding> findings;
  for (std::uint64_t size : {5U, 9U, 9U, 1U, 12U, 9U, 3U}) {
    findings.push_back(
        Finding{.name = "f" + std::to_string(findings.size()), .expectedBytes = size});
  }
  sort_findings_by_size(findings);
  std::vector<std::string> order;
  for (const auto& finding : findings) order.push_back(finding.name);
  EXPECT_EQ(order, (std::vector<std::string>{"f4", "f1", "f2", "f5", "f0", "f6", "f3"}));

  // Seven sorted findings give six hotspots: the list stops after f6 and leaves out the smallest,
  // f3. Each label is the finding's name and sizeBytes its expectedBytes, and an empty input gives
  // no hotspots.
  const auto hotspots = top_hotspots(findings);
  ASSERT_EQ(hotspots.size(), 6U);
  EXPECT_EQ(hotspots[0].label, "f4");
  EXPECT_EQ(hotspots[0].sizeBytes, 12U);
  EXPECT_EQ(hotspots[5].label, "f6");
  EXPECT_EQ(top_hotspots({}).size(), 0U);
}

}  // namespace
}  // namespace vantrel
