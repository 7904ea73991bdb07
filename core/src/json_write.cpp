/*
 * Turns the program's records into JSON text by appending to a string the caller owns. Overloads
 * for strings, booleans, integers, floats and date_time each write a single value. Each
 * enumeration is written as a quoted name taken from a fixed table, and each record becomes an
 * object through json::object_writer, with one field call per member and close to end it. The
 * to_json and to_payload members return that same text as a new string.
 */
#include "vantrel/core/json_write.hpp"

#include <charconv>
#include <cmath>

namespace vantrel {

// run is the first byte not yet copied. Bytes from 0x80 up pass through unchanged, so UTF-8 text
// keeps its bytes, and only quote, backslash and bytes below 0x20 are escaped.
void write_json(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Characters that need no escape, nearly all of them, go out a run at a time.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  // Copies whatever follows the last escaped byte, which is the whole text when nothing was
  // escaped.
  out.append(text.substr(run));
  out += '"';
}

void write_json(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void write_json(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

void write_json(std::string& out, std::uint32_t value) {
  out += std::to_string(value);
}

// std::to_string gives plain decimal digits, with a leading - for negative values.
void write_json(std::string& out, std::int64_t value) {
  out += std::to_string(value);
}

// JSON has no NaN or infinity, so those values are written as null.
void write_json(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // to_chars on a float gives the shortest text that reads back to the same
  // 32-bit value: 0.89, not the 64-bit widening 0.8899999856948853.
  char buffer[32];
  // A whole value comes out with no fraction, so 3.0f is written as 3, unlike float_text in the
  // reader's messages.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// The quotes are written here, around whatever append_rfc3339 produces.
void write_json(std::string& out, date_time value) {
  out += '"';
  append_rfc3339(out, value);
  out += '"';
}

namespace {

// Uses the enumerator's numeric value as the index into names, so each table must list names in
// the enumeration's own order starting from 0, and a new enumerator needs its name at the matching
// place.
template <typename Enum, std::size_t N>
void write_name(std::string& out, Enum value, const std::string_view (&names)[N]) {
  write_json(out, names[static_cast<std::size_t>(value)]);
}

}  // namespace

void write_json(std::string& out, ScanMode value) {
  static constexpr std::string_view names[] = {"focused", "demo"};
  write_name(out, value, names);
}

void write_json(std::string& out, RiskLevel value) {
  static constexpr std::string_view names[] = {"safe", "archive", "cautious", "blocked"};
  write_name(out, value, names);
}

void write_json(std::string& out, ActionKind value) {
  static constexpr std::string_view names[] = {"quarantine", "guided_cleanup", "analyze_only"};
  write_name(out, value, names);
}

void write_json(std::string& out, FindingCategory value) {
  static constexpr std::string_view names[] = {
      "build_artifact", "ai_backup",       "download_installer", "cache",
      "docker_data",    "virtual_machine", "duplicate",          "unknown"};
  write_name(out, value, names);
}

// The string keys are the names the output carries, so renaming one changes the JSON that its
// readers receive.
void write_json(std::string& out, const AppSettings& value) {
  json::object_writer(out)
      .field("safeModeOnly", value.safeModeOnly)
      .field("includeHiddenRoots", value.includeHiddenRoots)
      .field("quarantineRetentionDays", value.quarantineRetentionDays)
      .field("preferDemoData", value.preferDemoData)
      .field("followSystemLanguage", value.followSystemLanguage)
      .field("language", value.language)
      .close();
}

void write_json(std::string& out, const ScanTarget& value) {
  json::object_writer(out)
      .field("id", value.id)
      .field("label", value.label)
      .field("path", value.path)
      .field("kind", value.kind)
      .field("platform", value.platform)
      .field("selectedByDefault", value.selectedByDefault)
      .field("exists", value.exists)
      .close();
}

void write_json(std::string& out, const Finding& value) {
  json::object_writer(out)
      .field("id", value.id)
      .field("name", value.name)
      .field("path", value.path)
      .field("category", value.category)
      .field("risk", value.risk)
      .field("action", value.action)
      .field("reason", value.reason)
      .field("impact", value.impact)
      .field("expectedBytes", value.expectedBytes)
      .field("confidence", value.confidence)
      .field("tags", value.tags)
      .field("modifiedAt", value.modifiedAt)
      .field("accessHint", value.accessHint)
      .close();
}

void write_json(std::string& out, const Hotspot& value) {
  json::object_writer(out)
      .field("label", value.label)
      .field("path", value.path)
      .field("sizeBytes", value.sizeBytes)
      .close();
}

void write_json(std::string& out, const ScanReport& value) {
  json::object_writer(out)
      .field("scanId", value.scanId)
      .field("mode", value.mode)
      .field("startedAt", value.startedAt)
      .field("completedAt", value.completedAt)
      .field("totalBytes", value.totalBytes)
      .field("reclaimableBytes", value.reclaimableBytes)
      .field("findings", value.findings)
      .field("hotspots", value.hotspots)
      .field("scanTargets", value.scanTargets)
      .field("warnings", value.warnings)
      .close();
}

void write_json(std::string& out, const PlanItem& value) {
  json::object_writer(out)
      .field("id", value.id)
      .field("findingId", value.findingId)
      .field("name", value.name)
      .field("path", value.path)
      .field("expectedBytes", value.expectedBytes)
      .field("action", value.action)
      .field("risk", value.risk)
      .field("requiresElevation", value.requiresElevation)
      .field("recoverable", value.recoverable)
      .field("explanation", value.explanation)
      .close();
}

void write_json(std::string& out, const Plan& value) {
  json::object_writer(out)
      .field("id", value.id)
      .field("reportId", value.reportId)
      .field("generatedAt", value.generatedAt)
      .field("items", value.items)
      .field("totalRecoverableBytes", value.totalRecoverableBytes)
      .field("safeItemCount", value.safeItemCount)
      .field("guidedItemCount", value.guidedItemCount)
      .close();
}

void write_json(std::string& out, const ExecutionRun& value) {
  json::object_writer(out)
      .field("id", value.id)
      .field("planId", value.planId)
      .field("mode", value.mode)
      .field("executedAt", value.executedAt)
      .field("summary", value.summary)
      .field("reclaimedBytes", value.reclaimedBytes)
      .field("itemCount", value.itemCount)
      .close();
}

void write_json(std::string& out, const RecoveryItem& value) {
  json::object_writer(out)
      .field("id", value.id)
      .field("sourceRunId", value.sourceRunId)
      .field("displayName", value.displayName)
      .field("originalPath", value.originalPath)
      .field("quarantinePath", value.quarantinePath)
      .field("sizeBytes", value.sizeBytes)
      .field("deletedAt", value.deletedAt)
      .field("expiresAt", value.expiresAt)
      .field("restoredAt", value.restoredAt)
      .field("restorable", value.restorable)
      .close();
}

void write_json(std::string& out, const ExecutionResult& value) {
  json::object_writer(out)
      .field("run", value.run)
      .field("recovery", value.recovery)
      .field("skipped", value.skipped)
      .field("skippedCauses", value.skippedCauses)
      .close();
}

void write_json(std::string& out, const PermissionStatus& value) {
  json::object_writer(out)
      .field("standardGranted", value.standardGranted)
      .field("elevatedAvailable", value.elevatedAvailable)
      .field("adminAvailable", value.adminAvailable)
      .field("notes", value.notes)
      .close();
}

// Each of these returns the whole object as fresh JSON text built by json::to_text.
std::string AppSettings::to_json() const {
  return json::to_text(*this);
}
std::string ExecutionRun::to_payload() const {
  return json::to_text(*this);
}
std::string RecoveryItem::to_json() const {
  return json::to_text(*this);
}
std::string ExecutionResult::to_json() const {
  return json::to_text(*this);
}

}  // namespace vantrel
