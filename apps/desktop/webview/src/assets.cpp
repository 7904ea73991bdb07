/*
 * Serves the page's assets from a table of Brotli-compressed entries. A request URI becomes a
 * relative path, the path becomes a list of candidate keys, and the first key present is
 * decompressed and given a Content-Type. Keys are '/'-joined path parts, and a miss on every
 * candidate, including the "/index.html" fallback, answers 500 with a plain-text message. Types
 * come first from byte signatures and HTML sniffing, then from the file extension; SVG paths go by
 * extension alone.
 */
#include "vantrel/webview/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "vantrel/core/path_text.hpp"

namespace vantrel::webview {

namespace {

// Size of both the input and the output chunk that brotli_decode passes to the decoder.
constexpr std::size_t buffer_size = 4096;

// Lets unique_ptr destroy the decoder on every return of brotli_decode.
struct decoder_closer {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

// Returns -1 for anything that is not an ASCII hex digit, which percent_decode takes as "leave the
// '%' alone".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// ASCII only, independent of the locale, so sniffing cannot change with the user's settings.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The HTML signatures of the WHATWG sniffing rules: after leading white
// space, one of these tags, case-insensitively, ended by a space or ">".
bool looks_like_html(std::span<const std::uint8_t> body) {
  // All tags are lowercase, since only the body's bytes are lowered before comparing.
  static constexpr std::array<std::string_view, 17> tags = {"<!doctype html",
                                                            "<html",
                                                            "<head",
                                                            "<script",
                                                            "<iframe",
                                                            "<h1",
                                                            "<div",
                                                            "<font",
                                                            "<table",
                                                            "<a",
                                                            "<style",
                                                            "<title",
                                                            "<b",
                                                            "<body",
                                                            "<br",
                                                            "<p",
                                                            "<!--"};
  // Skips only space, tab, LF, CR and FF; an empty or all-blank body then fails every tag.
  std::size_t start = 0;
  while (start < body.size()
         && (body[start] == ' ' || body[start] == '\t' || body[start] == '\n' || body[start] == '\r'
             || body[start] == '\f')) {
    ++start;
  }
  for (auto tag : tags) {
    // Needs room for the tag and one more byte to end it; "<p>" of 3 bytes just fits "<p".
    if (body.size() < start + tag.size() + 1) continue;
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) {
      same = lower(static_cast<char>(body[start + i])) == tag[i];
    }
    // The ending byte decides between tags sharing a prefix: "<body>" fails "<b" because 'o'
    // follows, then matches "<body".
    const auto end = body[start + tag.size()];
    if (same && (end == ' ' || end == '>')) return true;
  }
  return false;
}

struct signature {
  std::string_view magic;
  std::size_t offset;
  const char* type;
};

std::optional<std::string> type_from_signature(std::span<const std::uint8_t> body) {
  using namespace std::string_view_literals;
  // Checked in order and the first match wins; the sv literals keep the embedded NUL of "\0asm",
  // and "WEBP" is looked for at byte 8, not at the start.
  static constexpr std::array<signature, 8> signatures = {{
      {"\x89PNG\r\n\x1a\n"sv, 0, "image/png"},
      {"\xff\xd8\xff"sv, 0, "image/jpeg"},
      {"GIF8"sv, 0, "image/gif"},
      {"WEBP"sv, 8, "image/webp"},
      {"wOFF"sv, 0, "font/woff"},
      {"wOF2"sv, 0, "font/woff2"},
      {"\0asm"sv, 0, "application/wasm"},
      {"%PDF-"sv, 0, "application/pdf"},
  }};
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  for (const auto& s : signatures) {
    if (text.size() >= s.offset + s.magic.size()
        && text.substr(s.offset, s.magic.size()) == s.magic)
      return s.type;
  }
  // HTML sniffing runs only when no binary signature matched.
  if (looks_like_html(body)) return "text/html";
  return std::nullopt;
}

// The extension is the text after the last '.', or the whole path when there is none, and it is
// compared case-sensitively, so "PNG" or an unknown extension falls to "text/html".
std::string type_from_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, const char*>, 14> types = {{
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  for (const auto& [name, type] : types) {
    if (extension == name) return type;
  }
  return "text/html";
}

// A view over the text's own bytes, valid only while that text lives.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Feeds the stream to the decoder in 4096-byte chunks and appends each call's output. It gives
// none when the decoder cannot be created, the data is corrupt, the stream ends early, or bytes
// follow the end of the stream.
std::optional<bytes> brotli_decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decoder_closer> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  bytes out;
  // The stream's size is only a starting capacity; the decoded output is usually larger.
  out.reserve(stream.size());
  std::array<std::uint8_t, buffer_size> input{};
  std::array<std::uint8_t, buffer_size> output{};
  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input.data();
  for (;;) {
    // Refills only once the decoder has taken all of the previous chunk; while it only needs more
    // output, the loop calls again with the same input left.
    if (available_in == 0 && consumed < stream.size()) {
      available_in = std::min(buffer_size, stream.size() - consumed);
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(consumed), available_in,
                  input.begin());
      consumed += available_in;
      next_in = input.data();
    }
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    const auto state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                     &available_out, &next_out, nullptr);
    // Appends the bytes this call wrote: the buffer size less what is still free.
    out.insert(out.end(), output.begin(),
               output.begin() + static_cast<std::ptrdiff_t>(output.size() - available_out));
    if (state == BROTLI_DECODER_RESULT_SUCCESS) {
      // One complete stream and nothing after it.
      if (available_in != 0 || consumed != stream.size()) return std::nullopt;
      return out;
    }
    if (state == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // More input is wanted but all of it has been fed, so the stream is truncated.
    if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0
        && consumed == stream.size()) {
      return std::nullopt;  // the stream ends before it is complete
    }
  }
}

// Linear search in which the first entry with the key wins. Each hit is decompressed afresh, and
// none covers both a missing key and a failed decode.
std::optional<bytes> AssetTable::get(std::string_view key) const {
  for (const auto& entry : entries) {
    if (entry.key == key) return brotli_decode(entry.brotli);
  }
  return std::nullopt;
}

// Drops the query and fragment, keeps the path only when the URI is the origin followed by '/' or
// by nothing, then decodes it; origin + "/assets/app.js?v=2" gives "assets/app.js", while the bare
// origin or a foreign URI gives "index.html".
std::string request_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path;
  if (uri.substr(0, app_origin.size()) == app_origin) {
    const auto rest = uri.substr(app_origin.size());
    // "vantrel://localhost.other/" begins with the origin's text but is
    // another host.
    if (rest.empty() || rest.front() == '/') path = rest;
  }
  // Only one trailing slash is removed.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = path_text(percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// Splits on '/' and '\\', drops empty and "." parts and joins the rest after a '/'; "a//./b\\c"
// gives "/a/b/c" and an empty path gives "/", while ".." parts are kept as they are.
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // Uses `<=` so that the part after the last separator is read too, with `end` clamped to the
  // path's size.
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    const auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string content_type(std::span<const std::uint8_t> body, std::string_view path) {
  // SVG skips sniffing, since an SVG beginning with, say, "<!-- " would sniff as text/html.
  if (!ends_with(path, ".svg")) {
    if (auto type = type_from_signature(body); type && *type != "text/plain") return *type;
  }
  return type_from_extension(path);
}

asset_response answer_asset_request(const AssetTable& table, std::string_view uri) {
  const std::string path = request_path(uri);
  // Tried in order; "docs" gives "/docs", "/docs.html", "/docs/index.html" and then "/index.html",
  // so any unknown path serves the index page if it exists.
  const std::string candidates[] = {asset_key(path), asset_key(path + ".html"),
                                    asset_key(path + "/index.html"), "/index.html"};
  for (const auto& key : candidates) {
    auto body = table.get(key);
    if (!body) continue;
    // HTML bodies are passed through path_text as text before being served; other bodies go out
    // exactly as decoded.
    if (ends_with(key, ".html")) {
      const std::string text =
          path_text(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
      body->assign(text.begin(), text.end());
    }
    // The type is derived from the request path, not the matched key, so "about" served from
    // "/about.html" falls to the extension lookup and gets "text/html".
    std::string type = content_type(*body, path);
    return {.status = 200,
            .headers = {{"Access-Control-Allow-Origin", std::string(app_origin)},
                        {"Content-Type", std::move(type)}},
            .body = std::move(*body)};
  }
  const std::string message = "asset not found: " + path;
  const auto body = as_bytes(message);
  // A miss answers 500, not 404, with a body that names the path, and carries the same origin
  // header as a hit.
  return {.status = 500,
          .headers = {{"Access-Control-Allow-Origin", std::string(app_origin)},
                      {"Content-Type", "text/plain"}},
          .body = bytes(body.begin(), body.end())};
}

}  // namespace vantrel::webview
