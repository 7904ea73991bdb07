/*
 * Builds a scan report: `scan` picks the targets, and one `scan_state` walks each of them in list
 * order through `detail::walk_target`, checks every candidate against the file or folder rules,
 * and turns the matches into `Finding`s. The state is shared by all targets of a scan. Folders
 * already reported are skipped by later targets and by the rest of the walk, and their totals
 * count toward the folders above them. A path text kept once is never kept again. The findings are
 * then sorted by size, summed and cut down to the hotspots.
 */
#include "vantrel/core/scanner.hpp"

#include <sys/stat.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "target_walk.hpp"
#include "vantrel/core/data_folder.hpp"
#include "vantrel/core/path_text.hpp"
#include "vantrel/core/targets.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/core/uuid.hpp"

namespace vantrel {
namespace {

// Thirty days in seconds: 30 × 86,400 = 2,592,000.
constexpr std::int64_t stale_after_seconds = 30LL * 86'400;
constexpr std::size_t hotspot_count = 6;

// Fields in order: category, risk, action, confidence, two tags (an empty one is dropped by
// `new_finding`), the text key prefix, and a name key; an empty name key makes the finding take
// the entry's own name.
constexpr finding_rule installer_rule{FindingCategory::download_installer,
                                      RiskLevel::archive,
                                      ActionKind::quarantine,
                                      0.89F,
                                      {"downloads", "installer"},
                                      "finding.installer",
                                      {}};
constexpr finding_rule duplicate_rule{FindingCategory::duplicate,
                                      RiskLevel::archive,
                                      ActionKind::quarantine,
                                      0.65F,
                                      {"duplicate", {}},
                                      "finding.duplicate",
                                      {}};
constexpr finding_rule vm_file_rule{FindingCategory::virtual_machine,
                                    RiskLevel::blocked,
                                    ActionKind::analyze_only,
                                    0.97F,
                                    {"vm", {}},
                                    "finding.vmFile",
                                    {}};
constexpr finding_rule ai_backup_rule{FindingCategory::ai_backup,
                                      RiskLevel::archive,
                                      ActionKind::quarantine,
                                      0.97F,
                                      {"ai", "backup"},
                                      "finding.ai",
                                      {}};
// The name key is set, so the finding is named by translated text instead of the folder's name.
constexpr finding_rule rust_rule{FindingCategory::build_artifact,
                                 RiskLevel::safe,
                                 ActionKind::quarantine,
                                 0.99F,
                                 {"rust", "build"},
                                 "finding.rust",
                                 "finding.rust.name"};
constexpr finding_rule build_rule{FindingCategory::build_artifact,
                                  RiskLevel::safe,
                                  ActionKind::quarantine,
                                  0.92F,
                                  {"build", "rebuildable"},
                                  "finding.build",
                                  {}};
constexpr finding_rule cache_rule{FindingCategory::cache,
                                  RiskLevel::archive,
                                  ActionKind::quarantine,
                                  0.9F,
                                  {"cache", {}},
                                  "finding.cache",
                                  {}};
constexpr finding_rule docker_rule{FindingCategory::docker_data,
                                   RiskLevel::cautious,
                                   ActionKind::guided_cleanup,
                                   0.95F,
                                   {"docker", {}},
                                   "finding.docker",
                                   "finding.docker.name"};
// In demo mode `match_folder_rules` raises this confidence to 0.99.
constexpr finding_rule vm_folder_rule{FindingCategory::virtual_machine,
                                      RiskLevel::blocked,
                                      ActionKind::analyze_only,
                                      0.96F,
                                      {"vm", {}},
                                      "finding.vm",
                                      {}};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Plain byte comparison; callers pass lowered text, so the match ignores case.
template <std::size_t N>
bool ends_with_any(std::string_view text, const std::string_view (&endings)[N]) {
  return std::any_of(std::begin(endings), std::end(endings),
                     [&](std::string_view ending) { return text.ends_with(ending); });
}

template <std::size_t N>
bool equals_any(std::string_view text, const std::string_view (&values)[N]) {
  return std::find(std::begin(values), std::end(values), text) != std::end(values);
}

// Example: "/users/a/downloads/setup.dmg" outside demo, modified 40 days ago, is stale and
// matches. Modified 10 days ago, it matches only if the path contains "old". In demo mode the
// "/downloads/" check is skipped, and an entry without a time matches.
bool is_installer(const entry_facts& entry, bool demo, date_time now) {
  static constexpr std::string_view endings[] = {".dmg", ".pkg", ".zip", ".apk",
                                                 ".msi", ".exe", ".vsix"};
  if (!ends_with_any(entry.lowered_path, endings)) return false;
  if (!demo && !contains(entry.lowered_path, "/downloads/")) return false;
  if (entry.modified) {
    if (is_stale(*entry.modified, now)) return true;
  } else if (demo) {
    return true;
  }
  return contains(entry.lowered_path, "old");
}

// Converts with ICU and doubles the buffer until the result fits.
template <typename Out, typename In, typename Convert>
Out convert_growing(const In& input, std::size_t first_guess, Convert convert) {
  // The buffer starts at the guess, but never below 16 units. On overflow ICU reports the length
  // it needs in `written`, so the buffer is resized to exactly that and the next call fits. Any
  // other failure yields an empty result.
  Out output(std::max<std::size_t>(first_guess, 16), {});
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written = convert(output, input, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      output.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(status)) return Out{};
    // Trims the unused tail left over from a guess that was too large.
    output.resize(static_cast<std::size_t>(written));
    return output;
  }
}

}  // namespace

// Demo: 5 MiB (5,242,880 bytes) for files and 8 MiB for folders; otherwise 512 MiB for files and
// 256 MiB for folders.
scan_thresholds thresholds_for(bool demo) {
  if (demo) return {.file_bytes = 5ULL << 20, .folder_bytes = 8ULL << 20};
  return {.file_bytes = 512ULL << 20, .folder_bytes = 256ULL << 20};
}

std::string lower_case(std::string_view text) {
  // When every byte is ASCII, only 'A'–'Z' change, so ICU is not needed; for example, "Build"
  // becomes "build".
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string lowered(text);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  // Invalid UTF-8 becomes U+FFFD instead of failing. The byte count is enough as a first guess,
  // since UTF-16 never needs more units than UTF-8 has bytes.
  const auto wide = convert_growing<std::u16string>(
      text, text.size(), [](std::u16string& out, std::string_view in, UErrorCode& status) {
        std::int32_t length = 0;
        u_strFromUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, in.data(),
                             static_cast<std::int32_t>(in.size()), 0xFFFD, nullptr, &status);
        return length;
      });
  // Lowering can give more units than it takes, so the guess is half as large again.
  const auto lowered = convert_growing<std::u16string>(
      wide, wide.size() + wide.size() / 2,
      [](std::u16string& out, const std::u16string& in, UErrorCode& status) {
        // "" is the root locale: the full mappings, final sigma included.
        return u_strToLower(out.data(), static_cast<std::int32_t>(out.size()), in.data(),
                            static_cast<std::int32_t>(in.size()), "", &status);
      });
  // One UTF-16 unit becomes at most three UTF-8 bytes.
  return convert_growing<std::string>(
      lowered, lowered.size() * 3,
      [](std::string& out, const std::u16string& in, UErrorCode& status) {
        std::int32_t length = 0;
        u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, in.data(),
                    static_cast<std::int32_t>(in.size()), &status);
        return length;
      });
}

// Backslashes become slashes so that the slash-bounded markers, such as "/appdata/local/temp/",
// also match paths written with backslashes.
std::string lowered_path_text(std::string_view path_text) {
  std::string slashed(path_text);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return lower_case(slashed);
}

// Strictly older than thirty days, with nanoseconds kept: with now at 3,000,000 s the limit is
// 407,200 s, so 407,199 is stale and 407,200 is not.
bool is_stale(date_time modified, date_time now) {
  const date_time limit{.seconds = now.seconds - stale_after_seconds, .nanos = now.nanos};
  return modified < limit;
}

// Image endings are checked on the name; folder markers on the path, bounded by slashes so that
// only whole components match.
bool is_vm_artifact(std::string_view lowered_name, std::string_view lowered_path) {
  static constexpr std::string_view image_endings[] = {".pvm", ".vhdx", ".qcow2"};
  static constexpr std::string_view folder_markers[] = {"/parallels/", "/virtualbox/", "/vmware/",
                                                        "/hyper-v/"};
  if (ends_with_any(lowered_name, image_endings)) return true;
  return std::any_of(std::begin(folder_markers), std::end(folder_markers),
                     [&](std::string_view marker) { return contains(lowered_path, marker); });
}

// The size threshold comes first, then the first matching rule wins. A stale "/downloads/setup
// (1).dmg" of 600 MiB outside demo mode is an installer, not a duplicate.
std::optional<finding_rule> match_file_rules(const entry_facts& entry, bool demo, date_time now) {
  if (entry.bytes < thresholds_for(demo).file_bytes) return std::nullopt;
  // A rule that matches a path without a last component produces nothing.
  if (!entry.name) return std::nullopt;
  if (is_installer(entry, demo, now)) return installer_rule;
  // Checked on the name in its own case; the markers have no letters, so case does not matter.
  if (contains(*entry.name, "(1)") || contains(*entry.name, "(copy)")) return duplicate_rule;
  if (is_vm_artifact(entry.lowered_name, entry.lowered_path)) return vm_file_rule;
  return std::nullopt;
}

// First match wins, in this order: AI backups, Rust targets, build output names, caches, docker,
// then virtual machines.
std::optional<finding_rule> match_folder_rules(const entry_facts& entry, bool demo) {
  static constexpr std::string_view build_names[] = {"out", "dist", "build", "coverage",
                                                     "deriveddata"};
  if (!entry.name || entry.bytes < thresholds_for(demo).folder_bytes) return std::nullopt;
  const std::string_view path = entry.lowered_path;
  const std::string_view name = entry.lowered_name;
  if (contains(path, "/.codex/backup/") || contains(path, "/.claude/backup/")) {
    return ai_backup_rule;
  }
  // Compares the name in its own case, so "Target" does not match; `cargo_toml_beside` is only set
  // by `examine`.
  if (*entry.name == "target" && entry.cargo_toml_beside) return rust_rule;
  if (equals_any(name, build_names)) return build_rule;
  if (name == "temp" || name == "caches" || contains(path, "/library/caches/")
      || contains(path, "/appdata/local/temp/")) {
    return cache_rule;
  }
  // "docker" anywhere in the lowered path matches, in any component.
  if (contains(path, "docker") && !path.ends_with(".dockerignore")) return docker_rule;
  if (is_vm_artifact(name, path)) {
    finding_rule rule = vm_folder_rule;
    if (demo) rule.confidence = 0.99F;
    return rule;
  }
  return std::nullopt;
}

// Text keys are the rule's prefix plus a suffix, e.g. "finding.cache" plus ".reason". Each call
// gives the finding a fresh UUID.
Finding new_finding(const finding_rule& rule, std::string path_text, std::string name,
                    std::uint64_t expected_bytes, std::optional<date_time> modified,
                    std::string_view language) {
  const auto text = [&](std::string_view suffix) {
    std::string key(rule.key_prefix);
    key.append(suffix);
    return std::string(translate(language, key));
  };
  std::vector<std::string> tags;
  // Empty tag slots are skipped, so `duplicate_rule` yields one tag.
  for (std::string_view tag : rule.tags) {
    if (!tag.empty()) tags.emplace_back(tag);
  }
  return Finding{.id = new_uuid_v4(),
                 .name = std::move(name),
                 .path = std::move(path_text),
                 .category = rule.category,
                 .risk = rule.risk,
                 .action = rule.action,
                 .reason = text(".reason"),
                 .impact = text(".impact"),
                 .expectedBytes = expected_bytes,
                 .confidence = rule.confidence,
                 .tags = std::move(tags),
                 .modifiedAt = modified,
                 .accessHint = text(".access")};
}

// Largest first; the sort is stable, so equal sizes keep the order in which they were found.
void sort_findings_by_size(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.expectedBytes > b.expectedBytes;
  });
}

// Relies on the caller's sort: it takes the first entries, at most `hotspot_count`.
std::vector<Hotspot> top_hotspots(const std::vector<Finding>& sorted_findings) {
  std::vector<Hotspot> hotspots;
  const std::size_t count = std::min(hotspot_count, sorted_findings.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Finding& finding = sorted_findings[i];
    hotspots.push_back(
        {.label = finding.name, .path = finding.path, .sizeBytes = finding.expectedBytes});
  }
  return hotspots;
}

namespace {

// The path without links, "." or "..", when it exists.
std::optional<std::string> resolved_path(const std::string& path) {
  // `realpath` with a null buffer allocates the result, which `free` releases here; it fails when
  // the path does not exist or cannot be resolved.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Where `folder` lies as seen from `root` (both resolved): the components
// that lead down to it; an empty route when `root` is `folder` or lies inside
// it; none when neither holds the other.
std::optional<std::vector<std::string>> route_below(const std::optional<std::string>& root,
                                                    const std::string& folder) {
  if (!root) return std::nullopt;
  // True when `inner` starts with `outer` at a component boundary: "/a/b/c" is within "/a/b",
  // "/a/bc" is not, and everything is within "/".
  const auto within = [](std::string_view inner, std::string_view outer) {
    return inner.starts_with(outer)
           && (inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/');
  };
  // The target is the data folder or lies inside it, so the whole target is skipped.
  if (within(*root, folder)) return std::vector<std::string>{};
  if (!within(folder, *root)) return std::nullopt;
  std::vector<std::string> route;
  // Example: root "/home/u" and folder "/home/u/.local/share/x" give {".local", "share", "x"};
  // repeated slashes are skipped.
  std::string_view rest = std::string_view(folder).substr(root->size());
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find('/'), rest.size());
    route.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return route;
}

// What one scan has kept so far, shared by all of its targets.
class scan_state {
 public:
  // Holds the request by reference, so the request must outlive this state, as it does in `scan`.
  explicit scan_state(const ScanRequest& request)
      : m_request(request),
        m_limits{.max_depth = request.maxDepth, .thresholds = thresholds_for(request.demo)} {}

  void scan_target(const std::string& root) {
    // A folder given as a text with a NUL would be walked as another one.
    if (!is_system_path(root)) return;
    // A target inside a folder already reported has nothing left to offer.
    if (m_reported.covers(root)) return;
    std::vector<std::string> excluded_route;
    if (m_data_folder) {
      const auto route = route_below(resolved_path(root), *m_data_folder);
      // An empty route means the target lies in the data folder; a route means the walk must leave
      // out the folder at its end.
      if (route && route->empty()) return;  // the target lies in the data folder
      if (route) excluded_route = *route;
    }
    // The walk also gets the folders reported so far, so it can skip them and add their stored
    // totals.
    for (const auto& candidate : detail::walk_target(root, m_limits, m_reported, excluded_route)) {
      examine(candidate);
    }
  }

  std::vector<Finding> take_findings() { return std::move(m_findings); }

 private:
  void examine(const detail::walk_candidate& candidate) {
    // A folder's candidate comes before those of its contents, so once it is reported, its
    // contents are skipped here.
    if (m_reported.covers(candidate.path)) return;
    std::optional<date_time> modified = candidate.modified;
    // Folder candidates carry no modification time; `lstat` gives the folder's own time, not that
    // of a link's destination.
    if (candidate.folder) {
      struct stat st {};
      if (::lstat(candidate.path.c_str(), &st) != 0) return;
      modified = date_time{.seconds = st.st_mtim.tv_sec,
                           .nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    }
    std::string text = path_text(candidate.path);
    const std::string lowered_path = lowered_path_text(text);
    std::optional<std::string> name;
    std::string lowered_name;
    if (candidate.name) {
      name = path_text(*candidate.name);
      lowered_name = lower_case(*name);
    }
    entry_facts facts{.name = name ? std::optional<std::string_view>(*name) : std::nullopt,
                      .lowered_name = lowered_name,
                      .lowered_path = lowered_path,
                      .bytes = candidate.bytes,
                      .modified = modified,
                      .cargo_toml_beside = false};
    std::optional<finding_rule> rule;
    if (candidate.folder) {
      // False when the candidate has no name.
      if (candidate.name == "target") {
        // The manifest must sit beside the folder; `stat` follows links, so a linked manifest
        // counts.
        const std::string manifest = join_path(parent_path(candidate.path), "Cargo.toml");
        struct stat st {};
        facts.cargo_toml_beside = ::stat(manifest.c_str(), &st) == 0;
      }
      rule = match_folder_rules(facts, m_request.demo);
    } else {
      // The clock is read for each file, so staleness is measured at the moment that file is
      // examined.
      rule = match_file_rules(facts, m_request.demo, utc_now());
    }
    if (!rule) return;
    // The same path text reached from two targets makes only one finding.
    if (!m_kept_paths.insert(text).second) return;
    // Only folders are recorded, with their totals, so later candidates and targets inside them
    // are skipped and their sizes are still counted.
    if (candidate.folder) m_reported.add(candidate.path, candidate.bytes);
    // Both rule matchers return nothing for an entry without a name, so `name` is set here.
    std::string finding_name =
        rule->name_key.empty() ? *name : std::string(translate(m_request.language, rule->name_key));
    m_findings.push_back(new_finding(*rule, std::move(text), std::move(finding_name),
                                     candidate.bytes, modified, m_request.language));
  }

  const ScanRequest& m_request;
  // The program's data folder, without links, when it exists: a scan never
  // offers the quarantine or the database back to the user, nor counts them.
  const std::optional<std::string> m_data_folder = resolved_path(data_folder().string());
  detail::walk_limits m_limits;
  detail::reported_folders m_reported;
  std::unordered_set<std::string> m_kept_paths;
  std::vector<Finding> m_findings;
};

}  // namespace

// Steps in order: pick targets, walk them, sort, sum, take the hotspots, and warn when nothing was
// found; the start and end times frame the whole run.
ScanReport scan(ScanRequest request) {
  ScanReport report;
  report.startedAt = utc_now();
  report.scanId = new_uuid_v4();
  report.mode = request.demo ? ScanMode::demo : ScanMode::focused;
  // Given paths replace the default targets.
  report.scanTargets = request.paths ? custom_targets(std::move(*request.paths))
                                     : default_targets(request.demo, request.language);

  scan_state state(request);
  for (const ScanTarget& target : report.scanTargets) {
    // The walk reads the target's path as the list carries it.
    state.scan_target(target.path);
  }
  report.findings = state.take_findings();
  sort_findings_by_size(report.findings);
  // Every finding counts toward `totalBytes`; analyze-only ones (the virtual machine rules) are
  // left out of `reclaimableBytes`. A 2 GiB build folder plus a 10 GiB VM image give 12 GiB total
  // and 2 GiB reclaimable.
  for (const Finding& finding : report.findings) {
    report.totalBytes += finding.expectedBytes;
    if (finding.action != ActionKind::analyze_only)
      report.reclaimableBytes += finding.expectedBytes;
  }
  report.hotspots = top_hotspots(report.findings);
  // An empty result still returns a full report, with a translated warning.
  if (report.findings.empty()) {
    report.warnings.emplace_back(translate(request.language, "scan.warning.noCandidates"));
  }
  report.completedAt = utc_now();
  return report;
}

}  // namespace vantrel
