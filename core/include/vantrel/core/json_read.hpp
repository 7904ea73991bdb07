#pragma once

// Reading records back from JSON.
//
// The rules live once, in the templates below, and are driven by an `input`:
// either a parsed value (command arguments) or JSON text (stored payloads,
// replies of outside services). Over text a repeated key is an error and every
// message ends with the place where reading stopped; over a parsed value each
// key exists once and is visited in ascending byte order.
//
// A record type joins in by specializing `json::schema`:
//
//   template <> struct json::schema<Hotspot> {
//     static constexpr std::string_view name = "Hotspot";
//     static constexpr bool defaults_for_missing = false;
//     static constexpr auto fields = std::tuple{
//         json::field("label", &Hotspot::label), json::field("path", &Hotspot::path)};
//   };

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "vantrel/core/datetime.hpp"
#include "vantrel/core/records.hpp"
#include "vantrel/core/result.hpp"

namespace vantrel::json {

// The deepest nesting of arrays and objects that is read: JSON text deeper
// than this fails, and so do command arguments (the dispatcher checks them).
inline constexpr std::size_t max_nesting = 128;

enum class kind : std::uint8_t {
  null,
  boolean,
  unsigned_integer,  // written without fraction or exponent, fits 64 bits, not negative
  signed_integer,    // written without fraction or exponent, fits 64 bits, negative
  floating,          // every other number
  string,
  array,
  object,
};

// A value that is not a container, as taken from an input.
struct scalar {
  kind type = kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double floating_value = 0;
  std::string text;
};

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"".
std::string describe(const scalar& value);

// A cursor over one JSON value. Every value reached (by the start, an array
// element or an object key) is consumed exactly once: by take_scalar, by
// entering it, or by skip_value.
class input {
 public:
  input() = default;
  input(const input&) = delete;
  input& operator=(const input&) = delete;
  virtual ~input() = default;

  virtual result<kind> peek() = 0;
  virtual result<scalar> take_scalar() = 0;
  virtual result<void> skip_value() = 0;

  virtual result<void> enter_array() = 0;
  // True when another element follows (and is now the value to consume);
  // false when the array has ended and has been left.
  virtual result<bool> next_element() = 0;

  virtual result<void> enter_object() = 0;
  // The number of keys of the object just entered, before any is read; text
  // is looked through ahead and then read again from the same place.
  virtual result<std::size_t> object_size() = 0;
  // The number of elements of the array just entered, where the input knows it.
  virtual std::optional<std::size_t> array_size() const = 0;
  // The next key (its value is now the one to consume), or none when the
  // object has ended and has been left.
  virtual result<std::optional<std::string>> next_key() = 0;

  // The error of a reading rule, located where the input stands.
  virtual error located(std::string message) const = 0;
  // The same, located at the key last returned by next_key.
  virtual error located_at_key(std::string message) const { return located(std::move(message)); }
};

// A parsed value. It must outlive the input.
std::unique_ptr<input> value_input(const nlohmann::json& value);
// JSON text. It must outlive the input.
std::unique_ptr<input> text_input(std::string_view text);
// After a value read from text: only JSON white space may follow.
result<void> expect_end(input& text);

// ---------------------------------------------------------------------------
// Schemas.

template <typename Record, typename Member>
struct field_def {
  std::string_view name;
  Member Record::*member;
};

template <typename Record, typename Member>
constexpr field_def<Record, Member> field(std::string_view name, Member Record::*member) {
  return {name, member};
}

template <typename Record>
struct schema;  // specialized per record type

template <typename Enum>
struct enum_schema;  // specialized per enum: static constexpr std::array names

template <typename T>
concept record_type = requires {
  schema<T>::fields;
};

template <typename T>
concept enum_type = requires {
  enum_schema<T>::names;
};

// Messages shared by the readers.
std::string invalid_type(std::string_view description, std::string_view expected);
std::string invalid_value(std::string_view description, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// ---------------------------------------------------------------------------
// Readers of single values. Each reads the value that `in` stands on.

result<void> read_value(input& in, std::string& out);
result<void> read_value(input& in, bool& out);
result<void> read_value(input& in, std::uint64_t& out);
result<void> read_value(input& in, std::uint32_t& out);
result<void> read_value(input& in, date_time& out);

namespace detail {

// Fails with "invalid type" for whatever value `in` stands on.
error wrong_type(input& in, std::string_view expected);
// The index of `name` in `names`, or the unknown-variant error.
result<std::size_t> variant_index(input& in, std::string_view name,
                                  std::span<const std::string_view> names);
result<std::size_t> read_variant(input& in, std::span<const std::string_view> names);

template <typename Fields, typename F>
void with_field(const Fields& fields, std::size_t index, F&& f) {
  std::apply(
      [&](const auto&... each) {
        std::size_t i = 0;
        ((i++ == index ? (f(each), 0) : 0), ...);
      },
      fields);
}

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename Record>
constexpr std::size_t field_count =
    std::tuple_size_v<std::decay_t<decltype(schema<Record>::fields)>>;

template <typename Record>
constexpr std::array<std::string_view, field_count<Record>> field_names() {
  return std::apply([](const auto&... each) { return std::array{each.name...}; },
                    schema<Record>::fields);
}

template <typename Record>
constexpr std::array<bool, field_count<Record>> field_optional() {
  return std::apply(
      [](const auto&... each) {
        return std::array{
            is_optional<std::decay_t<decltype(std::declval<Record&>().*(each.member))>>::value...};
      },
      schema<Record>::fields);
}

}  // namespace detail

template <enum_type Enum>
result<void> read_value(input& in, Enum& out) {
  constexpr auto& names = enum_schema<Enum>::names;
  auto index = detail::read_variant(in, std::span<const std::string_view>(names));
  if (!index) return tl::make_unexpected(std::move(index).error());
  out = static_cast<Enum>(*index);
  return {};
}

template <typename T>
result<void> read_value(input& in, std::optional<T>& out) {
  auto type = in.peek();
  if (!type) return tl::make_unexpected(std::move(type).error());
  if (*type == kind::null) {
    out.reset();
    return in.skip_value();
  }
  T value{};
  if (auto read = read_value(in, value); !read) return read;
  out = std::move(value);
  return {};
}

template <typename T>
result<void> read_value(input& in, std::vector<T>& out) {
  auto type = in.peek();
  if (!type) return tl::make_unexpected(std::move(type).error());
  if (*type != kind::array) return tl::make_unexpected(detail::wrong_type(in, "a sequence"));
  if (auto entered = in.enter_array(); !entered) return entered;
  std::vector<T> values;
  // Room for what the input announces, within reason: a hostile length
  // cannot make the reader allocate much before it has read anything.
  constexpr std::size_t most_reserved = 7'710;
  if (auto size = in.array_size()) values.reserve(std::min(*size, most_reserved));
  for (;;) {
    auto more = in.next_element();
    if (!more) return tl::make_unexpected(std::move(more).error());
    if (!*more) break;
    T value{};
    if (auto read = read_value(in, value); !read) return read;
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return {};
}

namespace detail {

template <typename Record>
result<void> read_object_form(input& in, Record& out) {
  constexpr auto names = field_names<Record>();
  constexpr auto optional = field_optional<Record>();
  std::array<bool, names.size()> seen{};

  if (auto entered = in.enter_object(); !entered) return entered;
  for (;;) {
    auto key = in.next_key();
    if (!key) return tl::make_unexpected(std::move(key).error());
    if (!*key) break;
    std::size_t index = 0;
    while (index < names.size() && names[index] != **key) ++index;
    if (index == names.size()) {
      if (auto skipped = in.skip_value(); !skipped) return skipped;
      continue;
    }
    if (seen[index]) return tl::make_unexpected(in.located_at_key(duplicate_field(names[index])));
    seen[index] = true;
    result<void> read;
    with_field(schema<Record>::fields, index,
               [&](const auto& each) { read = read_value(in, out.*(each.member)); });
    if (!read) return read;
  }
  if constexpr (!schema<Record>::defaults_for_missing) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!seen[i] && !optional[i]) return tl::make_unexpected(in.located(missing_field(names[i])));
    }
  }
  return {};
}

template <typename Record>
result<void> read_array_form(input& in, Record& out) {
  constexpr std::size_t count = field_count<Record>;
  if (auto entered = in.enter_array(); !entered) return entered;
  for (std::size_t index = 0; index < count; ++index) {
    auto more = in.next_element();
    if (!more) return tl::make_unexpected(std::move(more).error());
    if (!*more) {
      if constexpr (schema<Record>::defaults_for_missing) {
        return {};
      } else {
        return tl::make_unexpected(in.located(
            invalid_length(index, "struct " + std::string(schema<Record>::name) + " with "
                                      + std::to_string(count) + " elements")));
      }
    }
    result<void> read;
    with_field(schema<Record>::fields, index,
               [&](const auto& each) { read = read_value(in, out.*(each.member)); });
    if (!read) return read;
  }
  std::size_t length = count;
  for (;;) {
    auto more = in.next_element();
    if (!more) return tl::make_unexpected(std::move(more).error());
    if (!*more) break;
    ++length;
    if (auto skipped = in.skip_value(); !skipped) return skipped;
  }
  if (length > count) {
    return tl::make_unexpected(in.located(invalid_length(length, "fewer elements in array")));
  }
  return {};
}

}  // namespace detail

// A record in its object form or its array form.
template <record_type Record>
result<void> read_value(input& in, Record& out) {
  auto type = in.peek();
  if (!type) return tl::make_unexpected(std::move(type).error());
  // Every read starts from the defaults, so a record with defaults for its
  // missing keys gets exactly those, never what `out` held before.
  Record value{};
  result<void> read;
  if (*type == kind::object) {
    read = detail::read_object_form(in, value);
  } else if (*type == kind::array) {
    read = detail::read_array_form(in, value);
  } else {
    return tl::make_unexpected(
        detail::wrong_type(in, "struct " + std::string(schema<Record>::name)));
  }
  if (!read) return read;
  out = std::move(value);
  return {};
}

// Reads a whole value of type T from a parsed value.
template <typename T>
result<T> from_value(const nlohmann::json& value) {
  auto in = value_input(value);
  T out{};
  if (auto read = read_value(*in, out); !read) return tl::make_unexpected(std::move(read).error());
  return out;
}

// Reads a whole value of type T from JSON text; only white space may follow it.
template <typename T>
result<T> from_text(std::string_view text) {
  auto in = text_input(text);
  T out{};
  if (auto read = read_value(*in, out); !read) return tl::make_unexpected(std::move(read).error());
  if (auto end = expect_end(*in); !end) return tl::make_unexpected(std::move(end).error());
  return out;
}

// ---------------------------------------------------------------------------
// The engine's records.

template <>
struct enum_schema<ScanMode> {
  static constexpr std::array<std::string_view, 2> names{"focused", "demo"};
};
template <>
struct enum_schema<RiskLevel> {
  static constexpr std::array<std::string_view, 4> names{"safe", "archive", "cautious", "blocked"};
};
template <>
struct enum_schema<ActionKind> {
  static constexpr std::array<std::string_view, 3> names{"quarantine", "guided_cleanup",
                                                         "analyze_only"};
};

template <>
struct schema<AppSettings> {
  static constexpr std::string_view name = "AppSettings";
  static constexpr bool defaults_for_missing = true;
  static constexpr auto fields = std::tuple{
      field("safeModeOnly", &AppSettings::safeModeOnly),
      field("includeHiddenRoots", &AppSettings::includeHiddenRoots),
      field("quarantineRetentionDays", &AppSettings::quarantineRetentionDays),
      field("preferDemoData", &AppSettings::preferDemoData),
      field("followSystemLanguage", &AppSettings::followSystemLanguage),
      field("language", &AppSettings::language),
  };
};

template <>
struct schema<PlanItem> {
  static constexpr std::string_view name = "PlanItem";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{
      field("id", &PlanItem::id),
      field("findingId", &PlanItem::findingId),
      field("name", &PlanItem::name),
      field("path", &PlanItem::path),
      field("expectedBytes", &PlanItem::expectedBytes),
      field("action", &PlanItem::action),
      field("risk", &PlanItem::risk),
      field("requiresElevation", &PlanItem::requiresElevation),
      field("recoverable", &PlanItem::recoverable),
      field("explanation", &PlanItem::explanation),
  };
};

template <>
struct schema<Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{
      field("id", &Plan::id),
      field("reportId", &Plan::reportId),
      field("generatedAt", &Plan::generatedAt),
      field("items", &Plan::items),
      field("totalRecoverableBytes", &Plan::totalRecoverableBytes),
      field("safeItemCount", &Plan::safeItemCount),
      field("guidedItemCount", &Plan::guidedItemCount),
  };
};

template <>
struct schema<ExecutionRun> {
  static constexpr std::string_view name = "ExecutionRun";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{
      field("id", &ExecutionRun::id),
      field("planId", &ExecutionRun::planId),
      field("mode", &ExecutionRun::mode),
      field("executedAt", &ExecutionRun::executedAt),
      field("summary", &ExecutionRun::summary),
      field("reclaimedBytes", &ExecutionRun::reclaimedBytes),
      field("itemCount", &ExecutionRun::itemCount),
  };
};

template <>
struct schema<RecoveryItem> {
  static constexpr std::string_view name = "RecoveryItem";
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{
      field("id", &RecoveryItem::id),
      field("sourceRunId", &RecoveryItem::sourceRunId),
      field("displayName", &RecoveryItem::displayName),
      field("originalPath", &RecoveryItem::originalPath),
      field("quarantinePath", &RecoveryItem::quarantinePath),
      field("sizeBytes", &RecoveryItem::sizeBytes),
      field("deletedAt", &RecoveryItem::deletedAt),
      field("expiresAt", &RecoveryItem::expiresAt),
      field("restoredAt", &RecoveryItem::restoredAt),
      field("restorable", &RecoveryItem::restorable),
  };
};

}  // namespace vantrel::json
