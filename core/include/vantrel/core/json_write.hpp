#pragma once

// The one JSON form of every record: compact, keys in declaration order,
// absent optionals as null, only what JSON requires escaped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/core/datetime.hpp"
#include "vantrel/core/records.hpp"

namespace vantrel {

// Every writer is found by argument-dependent lookup, so records declared by
// other libraries join in by declaring `write_json` beside themselves.

void write_json(std::string& out, std::string_view text);
inline void write_json(std::string& out, const std::string& text) {
  write_json(out, std::string_view(text));
}
inline void write_json(std::string& out, const char* text) {
  write_json(out, std::string_view(text));
}
void write_json(std::string& out, bool value);
void write_json(std::string& out, std::uint64_t value);
void write_json(std::string& out, std::uint32_t value);
void write_json(std::string& out, std::int64_t value);
// Shortest text that reads back to the same 32-bit value; null if not finite.
void write_json(std::string& out, float value);
void write_json(std::string& out, date_time value);

void write_json(std::string& out, ScanMode value);
void write_json(std::string& out, RiskLevel value);
void write_json(std::string& out, ActionKind value);
void write_json(std::string& out, FindingCategory value);

void write_json(std::string& out, const AppSettings& value);
void write_json(std::string& out, const ScanTarget& value);
void write_json(std::string& out, const Finding& value);
void write_json(std::string& out, const Hotspot& value);
void write_json(std::string& out, const ScanReport& value);
void write_json(std::string& out, const PlanItem& value);
void write_json(std::string& out, const Plan& value);
void write_json(std::string& out, const ExecutionRun& value);
void write_json(std::string& out, const RecoveryItem& value);
void write_json(std::string& out, const ExecutionResult& value);
void write_json(std::string& out, const PermissionStatus& value);

template <typename T>
void write_json(std::string& out, const std::optional<T>& value) {
  if (value) {
    write_json(out, *value);
  } else {
    out += "null";
  }
}

template <typename T>
void write_json(std::string& out, const std::vector<T>& values) {
  out += '[';
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += ',';
    first = false;
    write_json(out, value);
  }
  out += ']';
}

namespace json {

// Writes one object key by key, for records composed outside this library:
//   json::object_writer(out).field("report", report).field("plan", plan).close();
class object_writer {
 public:
  explicit object_writer(std::string& out) : m_out(out) { m_out += '{'; }

  template <typename T>
  object_writer& field(std::string_view key, const T& value) {
    if (!m_first) m_out += ',';
    m_first = false;
    write_json(m_out, key);
    m_out += ':';
    write_json(m_out, value);
    return *this;
  }

  void close() { m_out += '}'; }

 private:
  std::string& m_out;
  bool m_first = true;
};

template <typename T>
std::string to_text(const T& value) {
  std::string out;
  out.reserve(128);
  write_json(out, value);
  return out;
}

}  // namespace json
}  // namespace vantrel
