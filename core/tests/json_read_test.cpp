/*
 * Tests the vantrel::json readers, both from_value on parsed nlohmann values and from_text on raw
 * text. Error messages are compared whole, for each kind of bad input. Further tests cover the
 * object and array forms of records, defaults for missing settings keys, the two forms of enums,
 * and the RFC 3339 parser and date range. Most cases start from one valid record and change a
 * single value, so each expected message can come from one fault.
 */
#include "vantrel/core/json_read.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vantrel/core/json_write.hpp"

namespace vantrel {
namespace {

using nj = nlohmann::json;

// A complete, valid PlanItem in object form, the base that cases damage one field at a time.
const char* const item_text =
    R"({"id":"i","findingId":"f","name":"n","path":"/p","expectedBytes":5,"action":"quarantine",)"
    R"("risk":"safe","requiresElevation":false,"recoverable":true,"explanation":"e"})";

// Builds a valid plan holding one copy of item_text, then applies the case's change.
nj plan_with(const std::function<void(nj&)>& change) {
  nj plan = nj::parse(R"({"id":"p","reportId":"r","generatedAt":"2025-03-04T09:15:27Z",)"
                      R"("items":[],"totalRecoverableBytes":0,"safeItemCount":0,)"
                      R"("guidedItemCount":0})");
  plan["items"].push_back(nj::parse(item_text));
  change(plan);
  return plan;
}

template <typename T>
std::string error_of(const nj& value) {
  // Returns a fixed marker on success, so an input that is wrongly accepted shows up as a mismatch
  // in EXPECT_EQ instead of a read from an empty error.
  auto read = vantrel::json::from_value<T>(value);
  return read ? "(no error)" : read.error().message;
}

template <typename T>
std::string error_of_text(std::string_view text) {
  // This is the text counterpart of error_of; its messages carry a position.
  auto read = vantrel::json::from_text<T>(text);
  return read ? "(no error)" : read.error().message;
}

TEST(JsonRead, PlanMessages) {
  struct Case {
    const char* what;
    std::function<void(nj&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"missing key in second item",
       [](nj& p) {
         // A second item is added and damaged. The message names the missing field but no item
         // index.
         p["items"].push_back(nj::parse(item_text));
         p["items"][1].erase("findingId");
       },
       "missing field `findingId`"},
      {"generatedAt a number", [](nj& p) { p["generatedAt"] = 5; },
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {"generatedAt not a date", [](nj& p) { p["generatedAt"] = "2025-03-04"; },
       "premature end of input"},
      {"generatedAt offset of a day", [](nj& p) { p["generatedAt"] = "2025-03-04T10:15:27+24:00"; },
       "input is out of range"},
      {"risk in another case", [](nj& p) { p["items"][0]["risk"] = "Safe"; },
       "unknown variant `Safe`, expected one of `safe`, `archive`, `cautious`, `blocked`"},
      {"risk one-key with a value",
       [](nj& p) {
         // In the one-key map form of an enum, the value must be null; the integer 1 is refused as
         // "expected unit".
         p["items"][0]["risk"] = {{"safe", 1}};
       },
       "invalid type: integer `1`, expected unit"},
      {"risk empty map", [](nj& p) { p["items"][0]["risk"] = nj::object(); },
       "invalid value: map, expected map with a single key"},
      {"risk two keys",
       [](nj& p) {
         // Two keys are refused even though one of them is a valid variant.
         p["items"][0]["risk"] = {{"zz", nullptr}, {"safe", nullptr}};
       },
       "invalid value: map, expected map with a single key"},
      {"risk a number", [](nj& p) { p["items"][0]["risk"] = 3; },
       "invalid type: integer `3`, expected string or map"},
      {"action unknown", [](nj& p) { p["items"][0]["action"] = "delete"; },
       "unknown variant `delete`, expected one of `quarantine`, `guided_cleanup`, `analyze_only`"},
      {"item a number", [](nj& p) { p["items"][0] = 7; },
       "invalid type: integer `7`, expected struct PlanItem"},
      {"items not a list", [](nj& p) { p["items"] = "x"; },
       "invalid type: string \"x\", expected a sequence"},
      {"quote and reverse solidus escaped in a description", [](nj& p) { p["items"] = "a\"b\\c"; },
       "invalid type: string \"a\\\"b\\\\c\", expected a sequence"},
      {"bytes negative", [](nj& p) { p["items"][0]["expectedBytes"] = -1; },
       "invalid value: integer `-1`, expected u64"},
      {"bytes a float", [](nj& p) { p["items"][0]["expectedBytes"] = nj::parse("1.0"); },
       "invalid type: floating point `1.0`, expected u64"},
      {"bytes with exponent", [](nj& p) { p["items"][0]["expectedBytes"] = nj::parse("1e3"); },
       "invalid type: floating point `1000.0`, expected u64"},
      {"bytes beyond 64 bits",
       [](nj& p) { p["totalRecoverableBytes"] = nj::parse("18446744073709551616"); },
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"flag a number", [](nj& p) { p["items"][0]["recoverable"] = 1; },
       "invalid type: integer `1`, expected a boolean"},
      {"null for a required text", [](nj& p) { p["items"][0]["name"] = nullptr; },
       "invalid type: null, expected a string"},
      {"first faulty key by byte order",
       [](nj& p) {
         // Both keys are wrong. An nlohmann object keeps its keys in sorted order, so "id" comes
         // before "reportId" and its error is the one reported.
         p["reportId"] = 2;
         p["id"] = 1;
       },
       "invalid type: integer `1`, expected a string"},
      {"string with quote in description",
       [](nj& p) {
         // A sequence in place of a string is described only as "sequence", without its contents.
         p["id"] = nj::array();
         p["reportId"] = true;
       },
       "invalid type: sequence, expected a string"},
  };
  // Numbers reach the reader as nlohmann parsed them. "1e3" becomes the float 1000.0, and
  // 18446744073709551616 (2^64) does not fit u64, so it becomes a float. Both are therefore
  // refused as floating point, not as out of range.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of<Plan>(plan_with(c.change)), c.expected);
  }
}

TEST(JsonRead, PlanFormsAndValues) {
  // One read checks several things at once: the offset time is accepted, the total is not checked
  // against the items, the unknown key "extra" is ignored, the map form of an enum is read, and
  // the largest u64 value is accepted.
  auto plan = vantrel::json::from_value<Plan>(plan_with([](nj& p) {
    p["generatedAt"] = "2025-03-04T10:15:27+01:00";
    p["totalRecoverableBytes"] = 99;  // need not match the items
    p["extra"] = {{"anything", nj::array({1, 2})}};
    p["items"][0]["risk"] = {{"archive", nullptr}};
    p["items"][0]["expectedBytes"] = nj::parse("18446744073709551615");
  }));
  ASSERT_TRUE(plan) << plan.error().message;
  // Writing normalizes to UTC, so 10:15:27+01:00 comes back as 09:15:27Z.
  EXPECT_EQ(nj::parse(vantrel::json::to_text(*plan))["generatedAt"], "2025-03-04T09:15:27Z");
  EXPECT_EQ(plan->totalRecoverableBytes, 99u);
  ASSERT_EQ(plan->items.size(), 1u);
  EXPECT_EQ(plan->items[0].risk, RiskLevel::archive);
  EXPECT_EQ(plan->items[0].expectedBytes, 18'446'744'073'709'551'615ULL);

  // The array form reads the same record.
  nj as_array = nj::array({"p", "r", "2025-03-04T09:15:27Z", nj::array(), 0, 0, 0});
  // The array form gives the fields in declaration order: id, reportId, generatedAt, items, then
  // the three counts.
  auto from_array = vantrel::json::from_value<Plan>(as_array);
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_TRUE(from_array->items.empty());

  // Erasing index 6 leaves six of the seven elements, so the read fails on length.
  as_array.erase(6);
  EXPECT_EQ(error_of<Plan>(as_array), "invalid length 6, expected struct Plan with 7 elements");
  // Two more elements make eight, and the message then asks for fewer elements instead of naming
  // the struct.
  as_array.push_back(0);
  as_array.push_back(0);
  EXPECT_EQ(error_of<Plan>(as_array), "invalid length 8, expected fewer elements in array");
  EXPECT_EQ(error_of<Plan>(nj("plan")), "invalid type: string \"plan\", expected struct Plan");
  // A PlanItem array needs all 10 of its fields; a single element is refused.
  EXPECT_EQ(error_of<PlanItem>(nj::array({"i"})),
            "invalid length 1, expected struct PlanItem with 10 elements");
}

TEST(JsonRead, SettingsTakeDefaultsForMissingKeysOnly) {
  struct Case {
    const char* what;
    const char* input;
    std::string expected;  // the error, or the settings written back
  };
  // Expected settings are compared as written JSON text, so the default values are written once
  // here and reused.
  const std::string defaults = AppSettings::defaults().to_json();
  // Missing keys or trailing array elements take their defaults, but a present key with a bad
  // value is an error. "[false]" sets only the first field. 4294967296 is 2^32, one more than the
  // largest u32. Keys are matched by case, so "Language" is skipped as unknown and the defaults
  // remain. Six fields means a seventh array value is refused.
  const Case cases[] = {
      {"empty object", "{}", defaults},
      {"empty array", "[]", defaults},
      {"language only", R"({"language":"ja"})",
       R"({"safeModeOnly":true,"includeHiddenRoots":true,"quarantineRetentionDays":14,)"
       R"("preferDemoData":true,"followSystemLanguage":true,"language":"ja"})"},
      {"short array", "[false]",
       R"({"safeModeOnly":false,"includeHiddenRoots":true,"quarantineRetentionDays":14,)"
       R"("preferDemoData":true,"followSystemLanguage":true,"language":"en"})"},
      {"null language", R"({"language":null})", "invalid type: null, expected a string"},
      {"days above u32", R"({"quarantineRetentionDays":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"days at u32 max", R"({"quarantineRetentionDays":4294967295})",
       R"({"safeModeOnly":true,"includeHiddenRoots":true,"quarantineRetentionDays":4294967295,)"
       R"("preferDemoData":true,"followSystemLanguage":true,"language":"en"})"},
      {"flag as number", R"({"safeModeOnly":0})", "invalid type: integer `0`, expected a boolean"},
      {"seven values", R"([true,true,14,true,true,"en",1])",
       "invalid length 7, expected fewer elements in array"},
      {"key in another case", R"({"Language":"ja"})", defaults},
      {"a string", R"("x")", "invalid type: string \"x\", expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = vantrel::json::from_value<AppSettings>(nj::parse(c.input));
    EXPECT_EQ(read ? read->to_json() : read.error().message, c.expected);
  }
}

TEST(JsonRead, ScanModeForms) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {R"("demo")", "demo"},
      {R"({"demo":null})", "demo"},
      {R"("focused")", "focused"},
      {R"("Demo")", "unknown variant `Demo`, expected `focused` or `demo`"},
      {R"({"Demo":null})", "unknown variant `Demo`, expected `focused` or `demo`"},
      {"null", "invalid type: null, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"1.5", "invalid type: floating point `1.5`, expected string or map"},
      {R"("a\"b\\c")", "unknown variant `a\"b\\c`, expected `focused` or `demo`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"x":null,"demo":null})", "invalid value: map, expected map with a single key"},
      {R"({"demo":1,"focused":null})", "invalid value: map, expected map with a single key"},
      {R"({"demo":null,"focused":null})", "invalid value: map, expected map with a single key"},
  };
  // On success the mode is written and read back as a plain JSON string, so both forms can be
  // compared to a single name.
  const auto text_of = [](const result<ScanMode>& read) {
    return read ? nj::parse(vantrel::json::to_text(*read)).get<std::string>()
                : read.error().message;
  };
  // One rule for arguments and stored rows: text adds only the position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_of(vantrel::json::from_value<ScanMode>(nj::parse(c.input))), c.expected);
    const std::string from_text = text_of(vantrel::json::from_text<ScanMode>(c.input));
    // The from_text message is cut at " at line " and must then equal the from_value message, so
    // text input only adds a position.
    EXPECT_EQ(from_text.substr(0, from_text.find(" at line ")), c.expected);
  }
}

TEST(JsonRead, TextInputAddsPositionsAndRefusesRepeats) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  // Columns count from 1 at the first character. In "{} x" the x is column 4, and empty input
  // reports column 0. In the UTF-8 cases, {"language":" takes 13 columns, so the bad byte after
  // "a" is column 15 and a surrogate lead byte right after the quote is column 14. For deep
  // nesting, {"x": takes five columns, so column 133 is the 128th bracket.
  const Case cases[] = {
      {"repeated key", R"({"language":"ja","language":"ko"})",
       "duplicate field `language` at line 1 column 27"},
      {"trailing text", "{} x", "trailing characters at line 1 column 4"},
      {"trailing white space is fine", "{}\n\t \r\n", "ok"},
      {"not JSON", "not json", "expected ident at line 1 column 2"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"wrong type with position", "{\n  \"safeModeOnly\": 1\n}",
       "invalid type: integer `1`, expected a boolean at line 2 column 19"},
      {"minus zero is the integer zero", R"({"quarantineRetentionDays":-0})", "ok"},
      {"enum key not a name", R"({"language":5})",
       "invalid type: integer `5`, expected a string at line 1 column 13"},
      {"unknown keys skipped with their values", R"({"x":{"y":[1,{"z":null}]},"language":"ko"})",
       "ok"},
      {"truncated", R"({"language":"ja")", "EOF while parsing an object at line 1 column 16"},
      {"valid UTF-8 kept", "{\"language\":\"\xE6\x97\xA5\xF0\x9F\x98\x80\"}", "ok"},
      {"invalid UTF-8 refused", "{\"language\":\"a\xC3\"}",
       "invalid unicode code point at line 1 column 15"},
      {"surrogate in UTF-8 refused", "{\"language\":\"\xED\xA0\x80\"}",
       "invalid unicode code point at line 1 column 14"},
      {"deep nesting in a skipped value", "{\"x\":" + std::string(200'000, '[') + "}",
       "recursion limit exceeded at line 1 column 133"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reads AppSettings, so only the text handling differs from the earlier settings
    // test.
    auto read = vantrel::json::from_text<AppSettings>(c.input);
    EXPECT_EQ(read ? "ok" : read.error().message, c.expected);
  }
}

TEST(JsonRead, TextInputReadsRecordsWithOptionalInstants) {
  // The item includes quotes, a backslash and non-ASCII text, the largest u64, nanoseconds, an
  // empty expiresAt and a set restoredAt, so a round trip exercises escaping, range and both
  // optional states.
  RecoveryItem item{.id = "r",
                    .sourceRunId = "run",
                    .displayName = "name \"quoted\" \\ 下载",
                    .originalPath = "/o",
                    .quarantinePath = "/q",
                    .sizeBytes = 18'446'744'073'709'551'615ULL,
                    .deletedAt = {1'741'079'727, 123'456'700},
                    .expiresAt = std::nullopt,
                    .restoredAt = date_time{1'741'079'800, 0},
                    .restorable = true};
  auto round_trip = vantrel::json::from_text<RecoveryItem>(item.to_json());
  ASSERT_TRUE(round_trip) << round_trip.error().message;
  // The round trip goes through to_json and from_text and must give back an equal item.
  EXPECT_EQ(*round_trip, item);

  // A null expiresAt and a missing restoredAt both read as an empty optional.
  auto missing_instants = vantrel::json::from_text<RecoveryItem>(
      R"({"id":"r","sourceRunId":"s","displayName":"d","originalPath":"/o","quarantinePath":"/q",)"
      R"("sizeBytes":1,"deletedAt":"2025-03-04T09:15:27+00:00","expiresAt":null,"restorable":true})");
  ASSERT_TRUE(missing_instants) << missing_instants.error().message;
  EXPECT_FALSE(missing_instants->expiresAt);
  EXPECT_FALSE(missing_instants->restoredAt);

  // A missing field has no value to point at, yet the message still carries a position.
  EXPECT_EQ(error_of_text<ExecutionRun>(
                R"({"id":"r","planId":"p","mode":"demo","executedAt":"2025-03-04T09:15:27Z",)"
                R"("summary":"s","reclaimedBytes":1})"),
            "missing field `itemCount` at line 1 column 106");
  // The mode field reuses the ScanMode message, with the position of the bad value appended.
  EXPECT_EQ(error_of_text<ExecutionRun>(
                R"({"id":"r","planId":"p","mode":7,"executedAt":"2025-03-04T09:15:27Z",)"
                R"("summary":"s","reclaimedBytes":1,"itemCount":1})"),
            "invalid type: integer `7`, expected string or map at line 1 column 31");
  // The array form of ExecutionRun needs seven elements; six are refused with a position.
  EXPECT_EQ(error_of_text<ExecutionRun>(R"(["r","p","demo","2025-03-04T09:15:27Z","s",1])"),
            "invalid length 6, expected struct ExecutionRun with 7 elements at line 1 column 45");
}

TEST(JsonRead, Rfc3339Forms) {
  struct Case {
    const char* input;
    const char* expected;  // the UTC text, or the facility's message
  };
  // The parser accepts lowercase t and z, a space or "utc" for the zone, spaces after separators,
  // an offset without a colon, and trailing spaces. A fraction is written as 3 or 9 digits, so
  // ".5" becomes ".500". Ten digits are cut to nine, so 1234567891 gives 123456789. For +23:59,
  // 09:15:27 minus 23:59 is 09:16:27 on the day before. +24:00 is out of range.
  const Case cases[] = {
      {"2025-03-04T09:15:27Z", "2025-03-04T09:15:27Z"},
      {"2025-03-04t09:15:27z", "2025-03-04T09:15:27Z"},
      {"2025-03-04 09:15:27utc", "2025-03-04T09:15:27Z"},
      {"2025-03-04T09:15:27 UtC", "2025-03-04T09:15:27Z"},
      {" 2025- 03- 04T 09: 15: 27Z", "2025-03-04T09:15:27Z"},
      {"2025-03-04T10:15:27+0100", "2025-03-04T09:15:27Z"},
      {"2025-03-04T08:15:27-01:00", "2025-03-04T09:15:27Z"},
      {"2025-03-04T09:15:27.5Z", "2025-03-04T09:15:27.500Z"},
      {"2025-03-04T09:15:27.1234567891Z", "2025-03-04T09:15:27.123456789Z"},
      {"+12025-03-04T09:15:27Z", "+12025-03-04T09:15:27Z"},
      {"2025-03-04T09:15:27Z  ", "2025-03-04T09:15:27Z"},
      {"2025-03-04T09:15:27+23:59", "2025-03-03T09:16:27Z"},
      {"2025-03-04T09:15:27+24:00", "input is out of range"},
      {"2025-03-04T09:15:27+01", "premature end of input"},
      {"2025-13-04T09:15:27Z", "input is out of range"},
      {"2025-02-30T09:15:27Z", "no possible date and time matching input"},
      {"2025-03-04T09:15:27", "premature end of input"},
      {"2025-03-04X09:15:27Z", "input contains invalid characters"},
      {"2025-03-04T09:15:27Zx", "trailing input"},
      {"", "premature end of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_rfc3339(c.input);
    // A successful parse is compared as its UTC text; a failure is compared by its message.
    EXPECT_EQ(parsed ? format_rfc3339(*parsed) : parsed.error().message, c.expected);
  }
}

TEST(JsonRead, DateTimeRangeIsEnforcedNotWrapped) {
  // Adding 4294967295 days to the epoch leaves the supported range, and the result is an error,
  // not a wrapped value.
  auto far = add_days({0, 0}, 4'294'967'295ULL);
  EXPECT_FALSE(far);
  // About 3,000,000 days, roughly 8,200 years after 2025, gives a year above 9999. The text
  // therefore starts with '+' and must parse back to the same value.
  auto ok = add_days({1'741'079'727, 5}, 3'000'000);
  ASSERT_TRUE(ok);
  auto text = format_rfc3339(*ok);
  EXPECT_EQ(text.front(), '+');
  auto back = parse_rfc3339(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, *ok);
  // Both ends of the supported range must survive a write and a parse, and one day past the
  // maximum is refused.
  EXPECT_TRUE(parse_rfc3339(format_rfc3339(max_supported_date_time())));
  EXPECT_TRUE(parse_rfc3339(format_rfc3339(min_supported_date_time())));
  EXPECT_FALSE(add_days(max_supported_date_time(), 1));
}

}  // namespace
}  // namespace vantrel
