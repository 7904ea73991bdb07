#pragma once

// The front end's build output, compressed into the program, and how a
// request of the web view to the app's own origin is answered from it.
// Pure code: nothing here touches GTK, the disk or the network.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::webview {

// The app-private origin: a plain scheme of our own on one host.
inline constexpr std::string_view app_scheme = "vantrel";
inline constexpr std::string_view app_origin = "vantrel://localhost";

// One asset: its key ("/index.html", "/assets/index-<tag>.js") and one
// complete brotli stream of its bytes, which the program carries as constant
// data.
struct asset_entry {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

using bytes = std::vector<std::uint8_t>;

struct AssetTable {
  std::vector<asset_entry> entries;  // in table order: page, style sheet, script
  // Content-security-policy sources ("'sha256-<base64>'") of the scripts.
  // Only a policy would use them, and the configuration has none.
  std::vector<std::string> global_script_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;

  // The plain bytes of `key` (compared byte for byte), decompressed anew on
  // every call; nothing when the key is absent or its stream is not one
  // complete, valid brotli stream.
  std::optional<bytes> get(std::string_view key) const;
};

// The table compiled into the program from the front end's build; defined by
// the generated library vantrel::frontend_assets.
AssetTable embedded_asset_table();

// Brotli-decodes one complete stream through 4,096-byte buffers.
std::optional<bytes> brotli_decode(std::span<const std::uint8_t> stream);

// The path of a request address: no query or fragment, no trailing slash,
// percent-decoded and made valid UTF-8, "index.html" when empty, without its
// leading slash. An address outside the app origin gives "index.html".
std::string request_path(std::string_view uri);

// The asset key of a path: "/" and "\" both separate, empty and "." parts
// vanish, ".." parts stay.
std::string asset_key(std::string_view path);

// The content type of an answer: known file signatures first (never for a
// path ending in ".svg"), then the path's extension; unknown gives "text/html".
std::string content_type(std::span<const std::uint8_t> body, std::string_view path);

struct asset_response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // exactly two
  bytes body;

  const std::string& content_type() const { return headers.at(1).second; }
};

// The answer to a request address of the app origin: the first asset of the
// path's key, the key with ".html", the key with "/index.html", and the page;
// status 500 "asset not found: <path>" when not even the page answers.
asset_response answer_asset_request(const AssetTable& table, std::string_view uri);

}  // namespace vantrel::webview
