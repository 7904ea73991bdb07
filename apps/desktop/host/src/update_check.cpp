/*
 * Asks the release service for its latest release and turns the answer into an `UpdateInfo` for
 * the page. `check_for_updates` builds an HTTP client with the service's timeout and a user agent
 * naming the program version, then sends one GET. A 404 or any status outside 200–299 becomes a
 * successful result without a release, carrying a translated note and the releases page address.
 * Failures to create the client or send the request are passed on as errors, and so is a body that
 * cannot be read or decoded. A decoded release is compared with the program version after both
 * tags are normalised, and its first non-blank note line is kept.
 */
#include "vantrel/host/update_check.hpp"

#include <tuple>
#include <utility>

#include "vantrel/core/json_read.hpp"
#include "vantrel/core/json_write.hpp"
#include "vantrel/core/texts.hpp"
#include "vantrel/http/client.hpp"
#include "vantrel/llm/text.hpp"

namespace vantrel {

template <>
struct json::schema<GithubRelease> {
  static constexpr std::string_view name = "GithubRelease";
  // Fields absent from the answer are not filled with defaults, so such an answer ends in the
  // decoding error returned further down.
  static constexpr bool defaults_for_missing = false;
  static constexpr auto fields = std::tuple{
      field("tag_name", &GithubRelease::tag_name),
      field("html_url", &GithubRelease::html_url),
      field("body", &GithubRelease::body),
  };
};

namespace {

constexpr std::string_view latest_release_path = "/repos/pennick/vantrel/releases/latest";
constexpr std::string_view releases_page_path = "/pennick/vantrel/releases";

// Trimmed, then without its leading lower-case "v"s.
std::string normalize_version(std::string_view tag) {
  std::string_view text = trim_white_space(tag);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return std::string(text);
}

// The first line of the release notes that holds more than white space.
std::vector<std::string> first_note(const std::optional<std::string>& body) {
  if (!body) return {};
  std::string_view rest = *body;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Handles "\r\n" line ends. The "\r" is dropped only from lines that a newline ended.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (const std::string_view note = trim_white_space(line); !note.empty()) {
      // A one-element list, since `UpdateInfo::notes` is a list of lines.
      return {std::string(note)};
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // A missing, empty or all-blank body gives no notes.
  return {};
}

UpdateInfo without_release(const release_service& service, std::string note) {
  // No latest version and nothing available; the page still gets a link to the releases page.
  return {.currentVersion = std::string(program_version),
          .latestVersion = std::nullopt,
          .available = false,
          .releaseUrl = service.web_base + std::string(releases_page_path),
          .notes = {std::move(note)}};
}

}  // namespace

result<GithubRelease> GithubRelease::from_json(std::string_view text) {
  return json::from_text<GithubRelease>(text);
}

void write_json(std::string& out, const UpdateInfo& value) {
  json::object_writer(out)
      .field("currentVersion", value.currentVersion)
      .field("latestVersion", value.latestVersion)
      .field("available", value.available)
      .field("releaseUrl", value.releaseUrl)
      .field("notes", value.notes)
      .close();
}

std::string UpdateInfo::to_json() const {
  return json::to_text(*this);
}

result<UpdateInfo> check_for_updates(std::string_view language, const release_service& service) {
  auto client = http::client::create(
      {.timeout = service.timeout, .user_agent = "Vantrel/" + std::string(program_version)});
  if (!client) return tl::make_unexpected(std::move(client).error());
  auto sent = std::move(*client).send(
      {.method = http::method::get, .url = service.api_base + std::string(latest_release_path)});
  if (!sent) return tl::make_unexpected(std::move(sent).error());

  const long status = sent->status();
  // The service answers 404 when there is no public release. This is reported as a note, not as an
  // error.
  if (status == 404) {
    return without_release(service, std::string(translate(language, "update.noPublicRelease")));
  }
  // Any other status outside 200–299 is also a note, naming the status text, rather than a failed
  // result.
  if (status < 200 || status > 299) {
    const std::string code = http::status_text(status);
    return without_release(service,
                           translate_with(language, "update.checkReturned", {{"status", code}}));
  }

  auto body = sent->read_body();
  // Both an unreadable body and one the schema rejects give the same message.
  if (!body) return fail("error decoding response body");
  auto release = GithubRelease::from_json(*body);
  if (!release) return fail("error decoding response body");

  std::string latest = normalize_version(release->tag_name);
  // The tags are compared as text, not as ordered versions. "v1.5.0" and "1.5.0" match after
  // normalising, and any other difference sets `available`.
  const bool available = latest != normalize_version(program_version);
  return UpdateInfo{.currentVersion = std::string(program_version),
                    .latestVersion = std::move(latest),
                    .available = available,
                    .releaseUrl = std::move(release->html_url),
                    .notes = first_note(release->body)};
}

}  // namespace vantrel
