#pragma once

// The scanner: walks the targets of a request and reports what could be
// reclaimed. The rules are pure functions over the facts of one entry, so they
// can be tried without a disk; `scan` gathers those facts in one metadata pass.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/datetime.hpp"
#include "vantrel/core/records.hpp"

namespace vantrel {

struct scan_thresholds {
  std::uint64_t file_bytes;    // file rules apply from this length on
  std::uint64_t folder_bytes;  // folder rules apply from this total on
};

scan_thresholds thresholds_for(bool demo);

// What one rule makes of an entry. Texts come from the catalogue under
// `key_prefix` (".reason", ".impact", ".access"); `name_key`, when not empty,
// names the finding in place of the entry's own name.
struct finding_rule {
  FindingCategory category;
  RiskLevel risk;
  ActionKind action;
  float confidence;
  std::array<std::string_view, 2> tags;  // unused slots are empty
  std::string_view key_prefix;
  std::string_view name_key;
};

// The facts the rules look at. `bytes` is a file's length or a folder's total
// over its whole subtree.
struct entry_facts {
  std::optional<std::string_view> name;  // absent when the path has no last component
  std::string_view lowered_name;
  std::string_view lowered_path;
  std::uint64_t bytes = 0;
  std::optional<date_time> modified;
  bool cargo_toml_beside = false;  // folders: the parent holds something named Cargo.toml
};

// Full Unicode lower-case mapping of the root locale.
std::string lower_case(std::string_view text);
// Backslashes made slashes, then lower-cased: the form every path test reads.
std::string lowered_path_text(std::string_view path_text);

// A last write strictly more than 30 days before `now`.
bool is_stale(date_time modified, date_time now);
bool is_vm_artifact(std::string_view lowered_name, std::string_view lowered_path);

// The first matching rule, or none; the thresholds are part of the rules.
std::optional<finding_rule> match_file_rules(const entry_facts& entry, bool demo, date_time now);
std::optional<finding_rule> match_folder_rules(const entry_facts& entry, bool demo);

Finding new_finding(const finding_rule& rule, std::string path_text, std::string name,
                    std::uint64_t expected_bytes, std::optional<date_time> modified,
                    std::string_view language);

// Stable: findings of equal size keep the order in which they were found.
void sort_findings_by_size(std::vector<Finding>& findings);
std::vector<Hotspot> top_hotspots(const std::vector<Finding>& sorted_findings);

// Never fails: targets and entries that cannot be read are left out.
ScanReport scan(ScanRequest request);

}  // namespace vantrel
