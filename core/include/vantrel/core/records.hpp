#pragma once

// The plain values that a scan and a cleanup make and pass around. Fields are
// declared in the order of their JSON keys; json_write.hpp writes them and
// json_read.hpp reads them back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/core/datetime.hpp"

namespace vantrel {

enum class ScanMode : std::uint8_t { focused, demo };

// Ordered: plan building compares levels (safe and archive below cautious).
enum class RiskLevel : std::uint8_t { safe, archive, cautious, blocked };

enum class ActionKind : std::uint8_t { quarantine, guided_cleanup, analyze_only };

enum class FindingCategory : std::uint8_t {
  build_artifact,
  ai_backup,
  download_installer,
  cache,
  docker_data,
  virtual_machine,
  duplicate,
  unknown,
};

struct AppSettings {
  bool safeModeOnly = true;
  bool includeHiddenRoots = true;
  std::uint32_t quarantineRetentionDays = 14;
  bool preferDemoData = true;
  bool followSystemLanguage = true;
  std::string language = "en";

  // The defaults of every setting; readers fill missing keys from here.
  static AppSettings defaults() { return {}; }
  std::string to_json() const;
  std::string to_payload() const { return to_json(); }

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct ScanTarget {
  std::string id;
  std::string label;
  std::string path;
  std::string kind;  // "user", "platform", "demo" or "custom"
  std::vector<std::string> platform;
  bool selectedByDefault = false;
  bool exists = false;

  friend bool operator==(const ScanTarget&, const ScanTarget&) = default;
};

// What a scan is asked to do. Never serialized.
struct ScanRequest {
  std::string language;
  std::optional<std::vector<std::string>> paths;
  std::uint64_t maxDepth = 8;
  bool demo = false;
};

struct Finding {
  std::string id;
  std::string name;
  std::string path;
  FindingCategory category = FindingCategory::unknown;
  RiskLevel risk = RiskLevel::safe;
  ActionKind action = ActionKind::analyze_only;
  std::string reason;
  std::string impact;
  std::uint64_t expectedBytes = 0;
  float confidence = 0;
  std::vector<std::string> tags;
  std::optional<date_time> modifiedAt;
  std::optional<std::string> accessHint;
};

struct Hotspot {
  std::string label;
  std::string path;
  std::uint64_t sizeBytes = 0;
};

struct ScanReport {
  std::string scanId;
  ScanMode mode = ScanMode::focused;
  date_time startedAt;
  date_time completedAt;
  std::uint64_t totalBytes = 0;
  std::uint64_t reclaimableBytes = 0;
  std::vector<Finding> findings;
  std::vector<Hotspot> hotspots;
  std::vector<ScanTarget> scanTargets;
  std::vector<std::string> warnings;
};

// Lists `action` before `risk`, unlike Finding.
struct PlanItem {
  std::string id;
  std::string findingId;
  std::string name;
  std::string path;
  std::uint64_t expectedBytes = 0;
  ActionKind action = ActionKind::analyze_only;
  RiskLevel risk = RiskLevel::safe;
  bool requiresElevation = false;
  bool recoverable = false;
  std::string explanation;

  friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

struct Plan {
  std::string id;
  std::string reportId;
  date_time generatedAt;
  std::vector<PlanItem> items;
  std::uint64_t totalRecoverableBytes = 0;
  std::uint64_t safeItemCount = 0;
  std::uint64_t guidedItemCount = 0;

  friend bool operator==(const Plan&, const Plan&) = default;
};

struct ExecutionRun {
  std::string id;
  std::string planId;
  ScanMode mode = ScanMode::focused;
  date_time executedAt;
  std::string summary;
  std::uint64_t reclaimedBytes = 0;
  std::uint64_t itemCount = 0;

  std::string to_payload() const;
  friend bool operator==(const ExecutionRun&, const ExecutionRun&) = default;
};

struct RecoveryItem {
  std::string id;
  std::string sourceRunId;
  std::string displayName;
  std::string originalPath;
  std::string quarantinePath;
  std::uint64_t sizeBytes = 0;
  date_time deletedAt;
  std::optional<date_time> expiresAt;
  std::optional<date_time> restoredAt;
  bool restorable = true;

  std::string to_json() const;
  std::string to_payload() const { return to_json(); }
  friend bool operator==(const RecoveryItem&, const RecoveryItem&) = default;
};

struct ExecutionResult {
  ExecutionRun run;
  std::vector<RecoveryItem> recovery;
  std::vector<std::string> skipped;
  // Why each item of `skipped` was not moved, at the same place.
  std::vector<std::string> skippedCauses;

  std::string to_json() const;
};

struct PermissionStatus {
  bool standardGranted = true;
  bool elevatedAvailable = true;
  bool adminAvailable = true;
  std::vector<std::string> notes;
};

}  // namespace vantrel
