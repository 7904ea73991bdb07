/*
 * Reads JSON into typed values through one pull interface, `input`, which has two sources behind
 * it. parsed_input walks an nlohmann::json tree already in memory. text_reader scans raw text as
 * it goes, keeps a stack of open containers and reports errors by line and column. Callers use
 * peek to learn what comes next, then take_scalar for a single value, or enter_array/enter_object
 * followed by repeated next_element/next_key calls until one reports the end, which also closes
 * the container. The read_value overloads and read_variant build on that sequence and word every
 * mismatch through describe and the invalid_* helpers; expect_end then rejects anything but
 * whitespace after a text value.
 */
#include "vantrel/core/json_read.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace vantrel::json {

namespace {

// Wraps an error so that a function returning result<T> can return it for any T.
tl::unexpected<error> unexpected(error e) {
  return tl::make_unexpected(std::move(e));
}

// Renders a double for messages. NaN and the infinities get fixed words; any other value is the
// shortest text that reads back to the same double, so 0.1 gives 0.1, 3.0 gives 3.0 once the
// suffix below is added, and 1e300 gives 1e+300 unchanged because it holds an e.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // A float that happens to be whole still reads as one: 3.0, not 3.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// ---------------------------------------------------------------------------
// A parsed value. nlohmann's default object is a byte-ordered map, so the keys
// come in ascending byte order.

kind kind_of(const nlohmann::json& value) {
  // Maps the tree's stored type onto the reader's kinds, so that a parsed value and the same text
  // classify alike: a discarded value reads as null, and the integer's sign, not how it is stored,
  // picks between the two integer kinds.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return kind::null;
    case nlohmann::json::value_t::boolean:
      return kind::boolean;
    case nlohmann::json::value_t::number_unsigned:
      return kind::unsigned_integer;
    case nlohmann::json::value_t::number_integer:
      // nlohmann keeps non-negative integers as unsigned, but a value built
      // in code may hold a signed one of either sign.
      return value.get<std::int64_t>() < 0 ? kind::signed_integer : kind::unsigned_integer;
    case nlohmann::json::value_t::number_float:
      return kind::floating;
    case nlohmann::json::value_t::string:
      return kind::string;
    case nlohmann::json::value_t::array:
      return kind::array;
    case nlohmann::json::value_t::object:
      return kind::object;
    case nlohmann::json::value_t::binary:
      break;
  }
  return kind::array;  // a byte payload reads as a sequence of numbers
}

// Serves a tree from memory. m_next points at the value the next peek or take_scalar will see, and
// each open array or object keeps a frame with its own iterator, so reading copies nothing out of
// the tree but scalars and keys. next_element and next_key move m_next onto the following child,
// and the read calls leave it where it is.
class parsed_input final : public input {
 public:
  explicit parsed_input(const nlohmann::json& value) : m_next(&value) {}

  result<kind> peek() override { return kind_of(*m_next); }

  // Reads the value at m_next without moving on; null and containers come back with only their
  // type set.
  result<scalar> take_scalar() override {
    const nlohmann::json& value = *m_next;
    scalar out;
    out.type = kind_of(value);
    switch (out.type) {
      case kind::boolean:
        out.boolean = value.get<bool>();
        break;
      case kind::unsigned_integer:
        out.unsigned_value = value.get<std::uint64_t>();
        break;
      case kind::signed_integer:
        out.signed_value = value.get<std::int64_t>();
        break;
      case kind::floating:
        out.floating_value = value.get<double>();
        break;
      case kind::string:
        out.text = value.get<std::string>();
        break;
      default:
        break;
    }
    return out;
  }

  // Nothing to consume here: the next next_element or next_key call moves past the value, whether
  // it is a scalar or a whole subtree.
  result<void> skip_value() override { return {}; }

  result<void> enter_array() override {
    // The child count is known up front in a tree, so it is stored now and array_size and
    // object_size can answer before any element is read.
    m_frames.push_back({m_next, m_next->cbegin(), m_next->size()});
    return {};
  }

  result<bool> next_element() override {
    frame& top = m_frames.back();
    // Reaching the end closes the container by popping its frame, so after false the caller must
    // not ask this container again; the next call would read the enclosing frame.
    if (top.it == top.node->cend()) {
      m_frames.pop_back();
      return false;
    }
    // m_next is set before the iterator advances, so it names the child handed out now.
    m_next = &*top.it;
    ++top.it;
    return true;
  }

  result<void> enter_object() override {
    m_frames.push_back({m_next, m_next->cbegin(), m_next->size()});
    return {};
  }

  result<std::size_t> object_size() override { return m_frames.back().size; }
  std::optional<std::size_t> array_size() const override { return m_frames.back().size; }

  result<std::optional<std::string>> next_key() override {
    frame& top = m_frames.back();
    if (top.it == top.node->cend()) {
      m_frames.pop_back();
      return std::optional<std::string>{};
    }
    // The key is copied out and m_next moves onto its value, ready for the next peek.
    std::optional<std::string> key = top.it.key();
    m_next = &top.it.value();
    ++top.it;
    return key;
  }

  // A tree has no text position, so the message goes out unchanged.
  error located(std::string message) const override { return {std::move(message)}; }

 private:
  // node is the container itself, it the next child to hand out, and size its child count taken at
  // entry.
  struct frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator it;
    std::size_t size;
  };
  const nlohmann::json* m_next;
  std::vector<frame> m_frames;
};

// ---------------------------------------------------------------------------
// JSON text, read as it goes. The position reported is that of the last byte
// read, counted in lines and bytes from 1, as common JSON readers do.

class text_reader final : public input {
 public:
  // m_pos is the next byte to look at, m_containers holds one entry per open array or object, and
  // m_key_end is where the latest key ended, for located_at_key.
  explicit text_reader(std::string_view text) : m_text(text) {}

  // Skips whitespace and classifies by the first byte, consuming only the whitespace; n, t and f
  // are guesses at this point, and take_scalar checks the whole word.
  result<kind> peek() override {
    skip_blank();
    if (at_end()) return unexpected(error_after_next("EOF while parsing a value"));
    switch (m_text[m_pos]) {
      case 'n':
        return kind::null;
      case 't':
      case 'f':
        return kind::boolean;
      case '"':
        return kind::string;
      case '[':
        return kind::array;
      case '{':
        return kind::object;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        // Classify without consuming: scan the number's extent.
        std::size_t saved = m_pos;
        // A number's kind depends on all of its bytes (12 is unsigned, -3 signed, 1.5 and 1e2
        // floating), so the whole number is scanned. m_pos is put back before the result is
        // checked, so even a failed scan leaves the reader where it was.
        auto number = read_number();
        m_pos = saved;
        if (!number) return unexpected(std::move(number).error());
        return number->type;
      }
      default:
        return unexpected(error_after_next("expected value"));
    }
  }

  // Consumes exactly one scalar, and a number is scanned a second time here after peek's
  // look-ahead. Arrays and objects are refused without consuming anything; callers reach them
  // through enter_array or enter_object.
  result<scalar> take_scalar() override {
    auto type = peek();
    if (!type) return unexpected(std::move(type).error());
    scalar out;
    out.type = *type;
    switch (*type) {
      case kind::null:
        if (auto word = expect_word("null"); !word) return unexpected(std::move(word).error());
        return out;
      case kind::boolean:
        // peek has already skipped whitespace, so m_pos stands on the t or f.
        out.boolean = m_text[m_pos] == 't';
        if (auto word = expect_word(out.boolean ? "true" : "false"); !word) {
          return unexpected(std::move(word).error());
        }
        return out;
      case kind::string: {
        auto text = read_string();
        if (!text) return unexpected(std::move(text).error());
        out.text = std::move(*text);
        return out;
      }
      case kind::array:
      case kind::object:
        return unexpected(error_after_next("expected a single value"));
      default:
        return read_number();
    }
  }

  // Consumes one whole value of any kind by recursing through the same enter and next calls a
  // reader would use. Syntax inside skipped parts is therefore still checked, and the recursion
  // stays bounded by the nesting limit in enter.
  result<void> skip_value() override {
    auto type = peek();
    if (!type) return unexpected(std::move(type).error());
    if (*type == kind::array) {
      if (auto entered = enter_array(); !entered) return entered;
      for (;;) {
        auto more = next_element();
        if (!more) return unexpected(std::move(more).error());
        // false means the closing bracket was consumed and the array popped.
        if (!*more) return {};
        if (auto skipped = skip_value(); !skipped) return skipped;
      }
    }
    if (*type == kind::object) {
      if (auto entered = enter_object(); !entered) return entered;
      for (;;) {
        auto key = next_key();
        if (!key) return unexpected(std::move(key).error());
        if (!*key) return {};
        if (auto skipped = skip_value(); !skipped) return skipped;
      }
    }
    auto value = take_scalar();
    if (!value) return unexpected(std::move(value).error());
    return {};
  }

  result<void> enter_array() override { return enter('[', false); }
  result<void> enter_object() override { return enter('{', true); }
  // Counts the members still to come in the innermost object, which is all of them right after
  // enter_object, by reading ahead to its closing brace and then rewinding. next_key pops the
  // object at its close, and an error part way can leave inner containers open. The stack is
  // therefore cut back to below the object, and the saved entry, with its first flag as it was, is
  // pushed again. An error met while counting is returned after the rewind.
  result<std::size_t> object_size() override {
    const std::size_t position = m_pos;
    const std::size_t key_end = m_key_end;
    const std::size_t depth = m_containers.size();
    const container entered = m_containers.back();
    result<std::size_t> count = 0;
    for (;;) {
      auto key = next_key();
      if (!key) {
        count = unexpected(std::move(key).error());
        break;
      }
      if (!*key) break;
      ++*count;
      if (auto skipped = skip_value(); !skipped) {
        count = unexpected(std::move(skipped).error());
        break;
      }
    }
    m_pos = position;
    m_key_end = key_end;
    m_containers.resize(depth - 1);
    m_containers.push_back(entered);
    return count;
  }
  // Text gives no length before its elements are read, so there is none to report.
  std::optional<std::size_t> array_size() const override { return std::nullopt; }

  // Call this before each element, the first included; false means the ] was consumed and the
  // array closed.
  result<bool> next_element() override {
    auto more = advance(']', "EOF while parsing a list", "expected `,` or `]`");
    if (!more) return unexpected(std::move(more).error());
    return *more;
  }

  // On success the reader stands just past the colon, ready for the value; false from advance
  // means the } was consumed and the object closed.
  result<std::optional<std::string>> next_key() override {
    auto more = advance('}', "EOF while parsing an object", "expected `,` or `}`");
    if (!more) return unexpected(std::move(more).error());
    if (!*more) return std::optional<std::string>{};
    skip_blank();
    if (at_end()) return unexpected(error_after_next("EOF while parsing an object"));
    if (m_text[m_pos] != '"') return unexpected(error_after_next("key must be a string"));
    auto key = read_string();
    if (!key) return unexpected(std::move(key).error());
    // m_key_end is set right after the closing quote, before any whitespace and the colon, so
    // located_at_key points at the key itself.
    m_key_end = m_pos;
    skip_blank();
    if (at_end()) return unexpected(error_after_next("EOF while parsing an object"));
    if (m_text[m_pos] != ':') return unexpected(error_after_next("expected `:`"));
    ++m_pos;
    return std::optional<std::string>(std::move(*key));
  }

  // After reading 42 from "[42", m_pos is 3 and the error reads column 3, the 2.
  error located(std::string message) const override { return at(std::move(message), m_pos); }

  // Only whitespace may follow the top-level value; call this once that value has been read.
  result<void> finish() {
    skip_blank();
    if (!at_end()) return unexpected(error_after_next("trailing characters"));
    return {};
  }

  // A repeated key is reported at the key, before its value is looked at.
  error located_at_key(std::string message) const override {
    return at(std::move(message), m_key_end);
  }

 private:
  // object is true for an entry opened by {. first stays true until the first element or key has
  // been handed out, which tells advance whether a comma must come before the next one.
  struct container {
    bool object;
    bool first;
  };

  // The length of the well-formed UTF-8 sequence that `text` starts with, or
  // 0 when it starts with none (overlong forms and surrogates included).
  static std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // The lead byte fixes the length, and the second-byte bounds narrow it as the UTF-8 standard
    // does. After E0 the second byte must be A0 or more (no overlong form), after ED at most 9F
    // (no surrogates), after F0 at least 90, and after F4 at most 8F (nothing above U+10FFFF).
    // Leads C0, C1 and F5 up, and bare continuation bytes, fall to the else.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    // A sequence cut off by the end of the text is refused before any missing byte is read.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
  }

  bool at_end() const { return m_pos >= m_text.size(); }

  // Only the four whitespace bytes JSON allows are skipped.
  void skip_blank() {
    while (!at_end()) {
      char c = m_text[m_pos];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++m_pos;
    }
  }

  // The message located after the `consumed` first bytes of the text.
  error at(std::string message, std::size_t consumed) const {
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < consumed && i < m_text.size(); ++i) {
      if (m_text[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    message += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return {std::move(message)};
  }

  // Syntax errors are located at the byte that could not be read.
  error error_after_next(std::string message) const {
    // Counting one byte past m_pos names the byte at m_pos, and at the end, where there is no such
    // byte, the last one read is named instead. In "[1 2]" the reader stops on the 2 with m_pos 3,
    // and the error lands on column 4, the 2.
    return at(std::move(message), at_end() ? m_pos : m_pos + 1);
  }

  // Compares byte by byte, so "nul" at the end reports EOF and "nulL" reports at the L; the first
  // byte peek looked at is checked again here.
  result<void> expect_word(std::string_view word) {
    for (char c : word) {
      if (at_end()) return unexpected(error_after_next("EOF while parsing a value"));
      if (m_text[m_pos] != c) return unexpected(error_after_next("expected ident"));
      ++m_pos;
    }
    return {};
  }

  result<void> enter(char open, bool object) {
    skip_blank();
    // Whitespace before the bracket is skipped here, and any other byte is reported as expected
    // value, with nothing consumed.
    if (at_end() || m_text[m_pos] != open) return unexpected(error_after_next("expected value"));
    // Replies come from outside: nesting is bounded so that no text can
    // exhaust the stack of a reader that descends into (or skips) it.
    if (m_containers.size() == max_nesting) {
      return unexpected(error_after_next("recursion limit exceeded"));
    }
    ++m_pos;
    m_containers.push_back({object, true});
    return {};
  }

  // Moves to the next element or key of the innermost container; false when
  // it closes.
  result<bool> advance(char close, const char* eof_message, const char* separator_message) {
    container& top = m_containers.back();
    skip_blank();
    if (at_end()) return unexpected(error_after_next(eof_message));
    if (m_text[m_pos] == close) {
      ++m_pos;
      m_containers.pop_back();
      return false;
    }
    // Every entry after the first needs a comma, and a closing bracket right after that comma is
    // refused. So [1,] and {"a":1,} fail, while [] and {} close at once above.
    if (!top.first) {
      if (m_text[m_pos] != ',') return unexpected(error_after_next(separator_message));
      ++m_pos;
      skip_blank();
      if (!at_end() && m_text[m_pos] == close)
        return unexpected(error_after_next("trailing comma"));
    }
    top.first = false;
    return true;
  }

  // Scans the JSON number grammar from m_pos and leaves m_pos just past the number: an optional -
  // sign, then a single 0 or a run of digits, then an optional fraction and an optional exponent
  // that each need at least one digit. After a leading 0 the scan stops, so in 012 only the 0 is
  // read, and the caller then trips over the 1.
  result<scalar> read_number() {
    std::size_t start = m_pos;
    auto digits = [&] {
      std::size_t from = m_pos;
      while (!at_end() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
      return m_pos - from;
    };
    bool negative = false;
    if (m_text[m_pos] == '-') {
      negative = true;
      ++m_pos;
    }
    // Catches a lone - at the end of the text; a - followed by a non-digit fails as invalid number
    // below.
    if (at_end()) return unexpected(error_after_next("EOF while parsing a value"));
    if (m_text[m_pos] == '0') {
      ++m_pos;
    } else if (digits() == 0) {
      return unexpected(error_after_next("invalid number"));
    }
    bool whole = true;
    if (!at_end() && m_text[m_pos] == '.') {
      whole = false;
      ++m_pos;
      if (digits() == 0) return unexpected(error_after_next("invalid number"));
    }
    if (!at_end() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
      whole = false;
      ++m_pos;
      if (!at_end() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
      if (digits() == 0) return unexpected(error_after_next("invalid number"));
    }
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_pos;
    scalar out;
    // Whole numbers try the integer kinds first and fall back to double when they overflow.
    // 18446744073709551615 stays unsigned, while 18446744073709551616 and -9223372036854775809
    // both become floating.
    if (whole) {
      if (!negative) {
        auto [end, ec] = std::from_chars(first, last, out.unsigned_value);
        if (ec == std::errc{} && end == last) {
          out.type = kind::unsigned_integer;
          return out;
        }
      } else {
        auto [end, ec] = std::from_chars(first, last, out.signed_value);
        if (ec == std::errc{} && end == last) {
          // "-0" is zero, which is not negative: it reads as a parsed value does.
          out.type = out.signed_value == 0 ? kind::unsigned_integer : kind::signed_integer;
          return out;
        }
      }
    }
    // Only a value a double cannot hold, such as 1e400, fails here. m_pos goes back to the
    // number's start, so the error names its first byte.
    auto [end, ec] = std::from_chars(first, last, out.floating_value);
    if (ec != std::errc{} || end != last) {
      m_pos = start;
      return unexpected(error_after_next("number out of range"));
    }
    out.type = kind::floating;
    return out;
  }

  // Expects m_pos on the opening quote and leaves it just past the closing one, returning the text
  // with its escapes resolved. Bytes below 0x20 must come escaped, and bytes from 0x80 up must
  // form well-formed UTF-8, which is copied as it stands, so the result is always valid UTF-8.
  result<std::string> read_string() {
    ++m_pos;  // the opening quotation mark
    std::string out;
    for (;;) {
      // At the end of the text there is no next byte to name, so the position is the last byte
      // read.
      if (at_end()) return unexpected(at("EOF while parsing a string", m_pos));
      auto c = static_cast<unsigned char>(m_text[m_pos]);
      if (c == '"') {
        ++m_pos;
        return out;
      }
      if (c < 0x20) {
        return unexpected(
            error_after_next("control character (\\u0000-\\u001F) found while parsing a string"));
      }
      if (c >= 0x80) {
        const std::size_t length = utf8_sequence_length(m_text.substr(m_pos));
        if (length == 0) return unexpected(error_after_next("invalid unicode code point"));
        out.append(m_text.substr(m_pos, length));
        m_pos += length;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++m_pos;
        continue;
      }
      ++m_pos;
      if (at_end()) return unexpected(at("EOF while parsing a string", m_pos));
      char escape = m_text[m_pos++];
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return unexpected(std::move(unit).error());
          char32_t code = *unit;
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (m_text.substr(m_pos, 2) != "\\u") {
              return unexpected(at("unexpected end of hex escape", m_pos));
            }
            m_pos += 2;
            auto low = read_hex4();
            if (!low) return unexpected(std::move(low).error());
            if (*low < 0xDC00 || *low > 0xDFFF) {
              return unexpected(at("lone leading surrogate in hex escape", m_pos));
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return unexpected(at("lone leading surrogate in hex escape", m_pos));
          }
          append_utf8(out, code);
          break;
        }
        default:
          return unexpected(at("invalid escape", m_pos));
      }
    }
  }

  // Takes exactly four hex digits in either case. m_pos has already moved past a bad digit, so the
  // error names that digit.
  result<char32_t> read_hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return unexpected(at("EOF while parsing a string", m_pos));
      char c = m_text[m_pos++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return unexpected(at("invalid escape", m_pos));
      }
    }
    return value;
  }

  // Encodes one code point in 1 to 4 bytes, chosen by its range; 0xE9, for example, becomes C3 A9.
  // read_string passes only non-surrogate values up to 0x10FFFF, so four bytes are always enough.
  static void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::size_t m_key_end = 0;
  std::vector<container> m_containers;
};

// Two names read as `a` or `b`; any other count lists them all after "one of", comma-separated, as
// in one of `a`, `b`, `c`.
std::string quoted_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 2)
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

}  // namespace

// Only the address of the tree is kept, so the tree must outlive the returned input.
std::unique_ptr<input> value_input(const nlohmann::json& value) {
  return std::make_unique<parsed_input>(value);
}

// Only a view of the text is kept, so the text must stay alive and unchanged while the returned
// input is used.
std::unique_ptr<input> text_input(std::string_view text) {
  return std::make_unique<text_reader>(text);
}

// Only for inputs made by text_input: the dynamic_cast to a reference throws std::bad_cast for any
// other input, one from value_input included.
result<void> expect_end(input& text) {
  return dynamic_cast<text_reader&>(text).finish();
}

// Gives the wording used inside error messages. A string is quoted with only quote and backslash
// escaped, so a"b appears as string "a\"b", and a float goes through float_text, so 2.0 shows as
// 2.0, not 2.
std::string describe(const scalar& value) {
  switch (value.type) {
    case kind::null:
      return "null";
    case kind::boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case kind::unsigned_integer:
      return "integer `" + std::to_string(value.unsigned_value) + "`";
    case kind::signed_integer:
      return "integer `" + std::to_string(value.signed_value) + "`";
    case kind::floating:
      return "floating point `" + float_text(value.floating_value) + "`";
    case kind::string: {
      std::string out = "string \"";
      for (char c : value.text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case kind::array:
      return "sequence";
    case kind::object:
      return "map";
  }
  // Reached only when type holds a value outside the listed kinds.
  return "";
}

// These helpers only build message text, and located adds the position: invalid_type("integer
// `1`", "a string") gives invalid type: integer `1`, expected a string.
std::string invalid_type(std::string_view description, std::string_view expected) {
  return "invalid type: " + std::string(description) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view description, std::string_view expected) {
  return "invalid value: " + std::string(description) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return "unknown variant `" + std::string(name) + "`, expected " + quoted_list(names);
}

namespace detail {

// Builds the type-mismatch error for whatever comes next. A scalar is consumed so that it can be
// described, while an array or object is named without being entered, so the reader ends in
// different places for the two; every caller returns the error at once. Errors from peek or
// take_scalar take the message's place.
error wrong_type(input& in, std::string_view expected) {
  auto type = in.peek();
  if (!type) return std::move(type).error();
  if (*type == kind::array) return in.located(invalid_type("sequence", expected));
  if (*type == kind::object) return in.located(invalid_type("map", expected));
  auto value = in.take_scalar();
  if (!value) return std::move(value).error();
  return in.located(invalid_type(describe(*value), expected));
}

// Returns the index of the first name equal to name, matched byte for byte; no match gives unknown
// variant at the current position.
result<std::size_t> variant_index(input& in, std::string_view name,
                                  std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return unexpected(in.located(unknown_variant(name, names)));
}

// Accepts a variant as a bare string, "b", or as a map with one key whose value is null, {"b":
// null}, and returns the key's index in names. Any other map fails: {} and {"a":null,"b":null}
// fail the count, and {"b":1} fails as the wrong type for unit.
result<std::size_t> read_variant(input& in, std::span<const std::string_view> names) {
  const std::string_view expected = "string or map";
  auto type = in.peek();
  if (!type) return unexpected(std::move(type).error());
  if (*type == kind::string) {
    auto value = in.take_scalar();
    if (!value) return unexpected(std::move(value).error());
    return variant_index(in, value->text, names);
  }
  if (*type != kind::object) return unexpected(wrong_type(in, expected));

  if (auto entered = in.enter_object(); !entered) return unexpected(std::move(entered).error());
  const char* single_key = "map with a single key";
  // The count comes first, whatever the keys are, in a parsed value and in
  // text alike; the error stands where the map ends.
  auto size = in.object_size();
  if (!size) return unexpected(std::move(size).error());
  if (*size != 1) {
    for (;;) {
      auto key = in.next_key();
      if (!key) return unexpected(std::move(key).error());
      if (!*key) break;
      if (auto skipped = in.skip_value(); !skipped) return unexpected(std::move(skipped).error());
    }
    return unexpected(in.located(invalid_value("map", single_key)));
  }
  auto key = in.next_key();
  if (!key) return unexpected(std::move(key).error());
  if (!*key) return unexpected(in.located(invalid_value("map", single_key)));
  auto index = variant_index(in, **key, names);
  if (!index) return index;
  auto value_type = in.peek();
  if (!value_type) return unexpected(std::move(value_type).error());
  // Only null is accepted as the variant's value; anything else is described by wrong_type as not
  // a unit.
  if (*value_type != kind::null) return unexpected(wrong_type(in, "unit"));
  if (auto skipped = in.skip_value(); !skipped) return unexpected(std::move(skipped).error());
  // The map must end here, and this call also closes it, so a successful return leaves the reader
  // past the closing brace.
  auto extra = in.next_key();
  if (!extra) return unexpected(std::move(extra).error());
  if (*extra) return unexpected(in.located(invalid_value("map", single_key)));
  return index;
}

}  // namespace detail

// Each read_value checks the kind with peek before taking, so a mismatch is described by
// wrong_type and is not left to take_scalar.
result<void> read_value(input& in, std::string& out) {
  auto type = in.peek();
  if (!type) return unexpected(std::move(type).error());
  if (*type != kind::string) return unexpected(detail::wrong_type(in, "a string"));
  auto value = in.take_scalar();
  if (!value) return unexpected(std::move(value).error());
  out = std::move(value->text);
  return {};
}

result<void> read_value(input& in, bool& out) {
  auto type = in.peek();
  if (!type) return unexpected(std::move(type).error());
  if (*type != kind::boolean) return unexpected(detail::wrong_type(in, "a boolean"));
  auto value = in.take_scalar();
  if (!value) return unexpected(std::move(value).error());
  out = value->boolean;
  return {};
}

namespace {

// Both integer kinds pass the type check, so a negative number is reported as a bad value, not a
// bad type: -1 read as u64 gives invalid value: integer `-1`, expected u64, and 4294967296 read as
// u32 fails the max check. A float, even 1.0, is the wrong type.
template <typename Unsigned>
result<void> read_unsigned(input& in, Unsigned& out, std::string_view expected) {
  auto type = in.peek();
  if (!type) return unexpected(std::move(type).error());
  if (*type != kind::unsigned_integer && *type != kind::signed_integer) {
    return unexpected(detail::wrong_type(in, expected));
  }
  auto value = in.take_scalar();
  if (!value) return unexpected(std::move(value).error());
  if (value->type == kind::signed_integer
      || value->unsigned_value > std::numeric_limits<Unsigned>::max()) {
    return unexpected(in.located(invalid_value(describe(*value), expected)));
  }
  out = static_cast<Unsigned>(value->unsigned_value);
  return {};
}

}  // namespace

result<void> read_value(input& in, std::uint64_t& out) {
  return read_unsigned(in, out, "u64");
}

result<void> read_value(input& in, std::uint32_t& out) {
  return read_unsigned(in, out, "u32");
}

// The string must be in RFC 3339 form. parse_rfc3339's message is kept and located at the reader's
// position, which in text is the string's closing quote.
result<void> read_value(input& in, date_time& out) {
  auto type = in.peek();
  if (!type) return unexpected(std::move(type).error());
  if (*type != kind::string) {
    return unexpected(detail::wrong_type(in, "an RFC 3339 formatted date and time string"));
  }
  auto value = in.take_scalar();
  if (!value) return unexpected(std::move(value).error());
  auto parsed = parse_rfc3339(value->text);
  if (!parsed) return unexpected(in.located(std::move(parsed).error().message));
  out = *parsed;
  return {};
}

}  // namespace vantrel::json
