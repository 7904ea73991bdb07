/*
 * Checks the asset table that serves the window's front end. Requests under the app's origin are
 * turned into table keys, and the matching Brotli stream is decoded and answered with its content
 * type; anything unmatched, undecodable or from another origin gets the page instead. A fixture
 * builds a small table of the real table's shape from freshly compressed text, with one truncated
 * stream, so that each fallback can be traced. Further tests pin down path decoding and key
 * normalisation, the 500 answer when even the page cannot be served, strict whole-stream decoding,
 * and the embedded table of this build with its script hash.
 */
#include "vantrel/webview/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <string>

namespace vantrel::webview {
namespace {

// Compresses at Brotli's highest quality, 11, with a 22-bit window. The buffer starts at the
// encoder's worst-case bound plus slack and is shrunk to the size the encoder writes back through
// `size`.
bytes compress(std::string_view plain) {
  bytes out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  // EXPECT, not ASSERT, because gtest's ASSERT macros return from the function and so only work in
  // functions that return void.
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// Turns a decoded body into text, so that it compares against the string_view constants and prints
// readably on failure.
std::string text(const bytes& body) {
  return {body.begin(), body.end()};
}

constexpr std::string_view page =
    "<!doctype html><html><body><div id=\"root\"></div></body></html>";
constexpr std::string_view script = "console.log('vantrel');";
constexpr std::string_view style = "body{margin:0}";

// A table of the real table's shape, with assets small enough to read.
struct table_fixture {
  bytes page_stream = compress(page);
  bytes script_stream = compress(script);
  bytes style_stream = compress(style);
  // Members are initialised in declaration order, so script_stream is already built when this
  // lambda copies it. Half of a valid stream is one the decoder must refuse as incomplete.
  bytes broken_stream = [this] {
    bytes cut = script_stream;
    cut.resize(cut.size() / 2);
    return cut;
  }();

  // Keys take the leading-slash form the asset_key cases below yield. Both hash lists stay empty
  // because only lookup and fallback are tested here.
  AssetTable table() const {
    return {.entries = {{"/index.html", page_stream},
                        {"/assets/index-Ab3dE6gH.css", style_stream},
                        {"/assets/index-Zz9yX8wV.js", script_stream},
                        {"/assets/broken.js", broken_stream}},
            .global_script_hashes = {},
            .page_hashes = {}};
  }
};

// Every request, fallback or not, answers 200. "%5C" decodes to a backslash that separates like
// "/". "//assets/./index-Ab3dE6gH.css/" loses its doubled slash, its "." segment and its trailing
// slash. "/index" reaches "/index.html". ".svg" takes its type from the extension even when the
// body is the page.
TEST(Assets, RequestsFindTheirAssetOrFallBackToThePage) {
  struct Case {
    const char* uri;
    std::string_view body;
    const char* type;
  };
  const Case cases[] = {
      {"vantrel://localhost", page, "text/html"},
      {"vantrel://localhost/", page, "text/html"},
      {"vantrel://localhost/index.html", page, "text/html"},
      {"vantrel://localhost/index", page, "text/html"},  // ".html" appended
      {"vantrel://localhost/assets/index-Zz9yX8wV.js?x=1#y", script, "text/javascript"},
      {"vantrel://localhost/assets/index-Ab3dE6gH.css", style, "text/css"},
      {"vantrel://localhost/assets%5Cindex-Ab3dE6gH.css", style, "text/css"},  // "\" separates
      {"vantrel://localhost//assets/./index-Ab3dE6gH.css/", style, "text/css"},
      {"vantrel://localhost/index%2Ehtml", page, "text/html"},
      {"vantrel://localhost/assets/", page, "text/html"},
      {"vantrel://localhost/INDEX.HTML", page, "text/html"},
      {"vantrel://localhost/missing.png", page, "text/html"},           // the page's bytes say HTML
      {"vantrel://localhost/a/../index.html", page, "text/html"},       // ".." stays: last fallback
      {"vantrel://localhost/assets/broken.js", page, "text/html"},      // bad stream: next fallback
      {"vantrel://localhost/logo.svg", page, "image/svg+xml"},          // no sniffing for .svg
      {"vantrel://other/assets/index-Zz9yX8wV.js", page, "text/html"},  // not the origin
      {"vantrel://localhost.evil/assets/index-Zz9yX8wV.js", page, "text/html"},
  };
  const table_fixture fixture;
  const auto table = fixture.table();
  // Each answer carries exactly two headers in this order: the allowed origin first, then
  // Content-Type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto answer = answer_asset_request(table, c.uri);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(text(answer.body), c.body);
    ASSERT_EQ(answer.headers.size(), 2U);
    EXPECT_EQ(answer.headers[0], std::make_pair(std::string("Access-Control-Allow-Origin"),
                                                std::string("vantrel://localhost")));
    EXPECT_EQ(answer.headers[1].first, "Content-Type");
    EXPECT_EQ(answer.content_type(), c.type);
  }
}

// request_path percent-decodes the URI's path and drops its leading slash. asset_key then turns
// backslashes into slashes, removes "." segments and doubled slashes, keeps "..", and gives a key
// that starts with "/" and has no trailing slash, so "" becomes "/".
TEST(Assets, KeysAndPaths) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case paths[] = {
      {"vantrel://localhost/%E2%82%AC.js", "\xE2\x82\xAC.js"},
      {"vantrel://localhost/%FF.js", "\xEF\xBF\xBD.js"},  // invalid UTF-8 becomes U+FFFD
      {"vantrel://localhost/100%.js", "100%.js"},         // a lone % stays
      {"vantrel://localhost/a//", "a/"},                  // only one trailing slash goes
  };
  for (const auto& c : paths) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(request_path(c.input), c.expected);
  }
  const Case keys[] = {{"", "/"}, {"a\\b/./c", "/a/b/c"}, {"a/../b", "/a/../b"}, {"//a//", "/a"}};
  for (const auto& c : keys) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(asset_key(c.input), c.expected);
  }
}

// With the page missing, or its stream cut short, nothing is left to fall back on. The answer is
// then 500 with plain text naming the path without its query, and the origin header is still sent.
TEST(Assets, WithoutAPageTheAnswerIs500) {
  const table_fixture fixture;
  for (const bool broken_page : {false, true}) {
    SCOPED_TRACE(broken_page ? "page fails to decompress" : "no page");
    AssetTable table{.entries = {{"/assets/index-Zz9yX8wV.js", fixture.script_stream}},
                     .global_script_hashes = {},
                     .page_hashes = {}};
    if (broken_page) table.entries.push_back({"/index.html", fixture.broken_stream});
    const auto answer = answer_asset_request(table, "vantrel://localhost/missing.png?v=2");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content_type(), "text/plain");
    EXPECT_EQ(answer.headers[0].second, "vantrel://localhost");
    EXPECT_EQ(text(answer.body), "asset not found: missing.png");
  }
}

// brotli_decode accepts only input that is exactly one complete stream. A long text decodes in
// full, but one byte after the stream, the stream without its last byte, or empty input each give
// nullopt.
TEST(Assets, DecodingNeedsOneCompleteStream) {
  const std::string big(100'000, 'v');  // many times the 4,096-byte buffers
  const auto stream = compress(big);
  EXPECT_EQ(brotli_decode(stream), bytes(big.begin(), big.end()));
  auto trailing = stream;
  trailing.push_back(0);
  EXPECT_EQ(brotli_decode(trailing), std::nullopt);
  EXPECT_EQ(brotli_decode(std::span(stream).first(stream.size() - 1)), std::nullopt);
  EXPECT_EQ(brotli_decode({}), std::nullopt);
}

// Builds a CSP hash source from the plain bytes. The 32 digest bytes give 44 Base64 characters,
// and EVP_EncodeBlock adds a terminating NUL, hence 45. Adding the quotes and "sha256-" (9
// characters) gives the 53 checked below.
std::string sha256_source(const bytes& plain) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(plain.data(), plain.size(), digest.data());
  std::array<unsigned char, 45> base64{};
  EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data())) + "'";
}

// The table compiled into the program: one page, one style sheet, one script
// of this build, and the script's hash source.
TEST(Assets, EmbeddedTableHoldsTheFrontEndBuild) {
  // Entries come in a fixed order: page, style sheet, script. "/assets/index-" is 14 characters;
  // with an 8-character hash and ".css" that makes 26, and with ".js" it makes 25.
  const auto table = embedded_asset_table();
  ASSERT_EQ(table.entries.size(), 3U);
  EXPECT_EQ(table.entries[0].key, "/index.html");
  const auto css = std::string(table.entries[1].key);
  const auto js = std::string(table.entries[2].key);
  EXPECT_TRUE(css.starts_with("/assets/index-") && css.ends_with(".css") && css.size() == 26)
      << css;
  EXPECT_TRUE(js.starts_with("/assets/index-") && js.ends_with(".js") && js.size() == 25) << js;

  // get yields the plain bytes, so the page can be searched for both hashed names. substr(1) drops
  // a key's leading slash to form a request URI, and each of the three must then be served with
  // 200.
  const auto html = table.get("/index.html");
  ASSERT_TRUE(html);
  EXPECT_NE(text(*html).find(css), std::string::npos) << "the page names the style sheet";
  EXPECT_NE(text(*html).find(js), std::string::npos) << "the page names the script";
  for (const auto& uri :
       std::vector<std::string>{"vantrel://localhost/", "vantrel://localhost/" + css.substr(1),
                                "vantrel://localhost/" + js.substr(1)}) {
    EXPECT_EQ(answer_asset_request(table, uri).status, 200) << uri;
  }

  // The single global hash must be the one computed from the decoded script itself.
  const auto script_bytes = table.get(js);
  ASSERT_TRUE(script_bytes);
  ASSERT_EQ(table.global_script_hashes.size(), 1U);
  EXPECT_EQ(table.global_script_hashes[0].size(), 53U);
  EXPECT_EQ(table.global_script_hashes[0], sha256_source(*script_bytes));
  EXPECT_TRUE(table.page_hashes.empty());
}

}  // namespace
}  // namespace vantrel::webview
