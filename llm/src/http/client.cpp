#include "vantrel/http/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "curl_library.hpp"
#include "peer_owner.hpp"

namespace vantrel::http {

namespace detail {

extern const unsigned char embedded_roots[];
extern const std::size_t embedded_roots_size;

// Owns the handles of one request; callbacks reach it through a stable
// address, so it lives on the heap.
struct transfer {
  const curl_library* curl = nullptr;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::chrono::milliseconds timeout{};
  // When the head must have come.
  std::chrono::steady_clock::time_point head_deadline{};
  std::string url;
  std::string request_body;
  char error_text[CURL_ERROR_SIZE] = {};
  long status = 0;
  // Why the server reached in clear text was not sent the request, when it
  // was not.
  std::string refused_server;
  bool headers_done = false;
  bool added = false;
  bool finished = false;
  CURLcode outcome = CURLE_OK;
  std::string body;
  // Why the body callback refused the data, when it did.
  enum class refusal { none, too_long, out_of_memory } body_refused = refusal::none;

  transfer() = default;
  transfer(const transfer&) = delete;
  transfer& operator=(const transfer&) = delete;
  ~transfer() {
    if (added) curl->multi_remove_handle(multi, easy);
    if (easy != nullptr) curl->easy_cleanup(easy);
    if (multi != nullptr) curl->multi_cleanup(multi);
    if (headers != nullptr) curl->slist_free_all(headers);
  }
};

void transfer_deleter::operator()(transfer* t) const noexcept {
  delete t;
}

}  // namespace detail

namespace {

using detail::transfer;
using clock = std::chrono::steady_clock;

constexpr std::string_view cannot_build_text = "error building the HTTP client";

std::string cannot_build(std::string_view cause) {
  return std::string(cannot_build_text) + ": " + std::string(cause);
}

// libcurl calls back into C++ here: nothing may be thrown through it, so a
// callback that cannot go on says so by the count it returns.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* t = static_cast<transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    t->curl->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim reply (1xx) is followed by the real one.
    if (code < 100 || code >= 200) {
      t->status = code;
      t->headers_done = true;
    }
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* t = static_cast<transfer*>(user);
  const std::size_t length = size * count;
  if (length > body_limit - t->body.size()) {
    t->body_refused = transfer::refusal::too_long;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    t->body.append(data, length);
  } catch (...) {
    t->body_refused = transfer::refusal::out_of_memory;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Any user can listen on a loopback port, and take it before the server that
// the user meant starts; in clear text, whoever holds it reads the request,
// bearer token and all. So such a request goes only to a server run by the
// user whose rights the program has, or by root, who could read the token out
// of the program's memory anyway and who alone runs what listens on the ports
// below 1024. The user judged is the one whose process accepted the
// connection: until a process does, the kernel names whoever made the
// listening socket, and root makes it for a service account that accepts
// when socket activation starts a service. What a process of root's does with
// a connection it accepted (hand it on, relay it) is root's to choose.
result<void> judge_server_in_clear(const transfer& t, const char* server_ip, int server_port,
                                   const char* client_ip, int client_port) {
  using namespace std::chrono_literals;
  auto server = detail::socket_end::parse(server_ip, server_port);
  if (!server) return tl::make_unexpected(std::move(server).error());
  auto client = detail::socket_end::parse(client_ip, client_port);
  if (!client) return tl::make_unexpected(std::move(client).error());
  if (!server->is_loopback()) {
    return fail(server->text() + " is not a loopback address, and a request in clear text goes "
                "to no other");
  }
  auto owner = detail::server_owner(*server, *client);
  for (auto pause = 1ms; owner && !owner->accepted; pause = std::min(pause * 2, 50ms)) {
    if (clock::now() + pause > t.head_deadline) {
      return fail("the server at " + server->text() + " did not accept the connection within "
                  + std::to_string(t.timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(pause);
    owner = detail::server_owner(*server, *client);
  }
  if (!owner) return tl::make_unexpected(std::move(owner).error());
  const uid_t self = ::geteuid();
  const uid_t user = owner->user;
  if (user == self || user == 0) return {};
  return fail("the server at " + server->text() + " is run by user " + std::to_string(user)
              + ", and a request in clear text goes only to a server of root or of the user "
                "running the program (user "
              + std::to_string(self) + ")");
}

// Called once the connection stands and before any byte of the request goes.
int on_connected(void* user, char* server_ip, char* client_ip, int server_port,
                 int client_port) noexcept {
  auto* t = static_cast<transfer*>(user);
  try {
    auto judged = judge_server_in_clear(*t, server_ip, server_port, client_ip, client_port);
    if (judged) return CURL_PREREQFUNC_OK;
    t->refused_server = std::move(judged).error().message;
  } catch (...) {
    t->refused_server = "out of memory";
  }
  return CURL_PREREQFUNC_ABORT;
}

std::string curl_text(const transfer& t, CURLcode code) {
  if (t.error_text[0] != '\0') return t.error_text;
  return t.curl->easy_strerror(code);
}

// Runs the transfer until `done` holds, the transfer ends, or the deadline
// passes. An error carries only the cause; the caller says what failed.
result<void> drive(transfer& t, clock::time_point deadline, const std::function<bool()>& done) {
  for (;;) {
    int running = 0;
    if (CURLMcode code = t.curl->multi_perform(t.multi, &running); code != CURLM_OK) {
      return fail(t.curl->multi_strerror(code));
    }
    int queued = 0;
    while (CURLMsg* message = t.curl->multi_info_read(t.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        t.finished = true;
        t.outcome = message->data.result;
      }
    }
    if (done()) return {};
    if (t.finished) {
      if (t.outcome != CURLE_OK) return fail(curl_text(t, t.outcome));
      return {};
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) {
      return fail("operation timed out after " + std::to_string(t.timeout.count()) + " ms");
    }
    const int wait_ms =
        static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1000));
    if (CURLMcode code = t.curl->multi_poll(t.multi, nullptr, 0, wait_ms, nullptr);
        code != CURLM_OK) {
      return fail(t.curl->multi_strerror(code));
    }
  }
}

template <typename Value>
bool set(transfer& t, CURLoption option, Value value) {
  return t.curl->easy_setopt(t.easy, option, value) == CURLE_OK;
}

bool trust_only(transfer& t, const options& opts) {
  curl_blob roots{};
  if (opts.trusted_roots_pem) {
    roots.data = const_cast<char*>(opts.trusted_roots_pem->data());
    roots.len = opts.trusted_roots_pem->size();
  } else {
    roots.data = const_cast<unsigned char*>(detail::embedded_roots);
    roots.len = detail::embedded_roots_size;
  }
  roots.flags = CURL_BLOB_COPY;
  // Clearing the file and folder defaults keeps libcurl from adding the
  // machine's own store next to the blob.
  return set(t, CURLOPT_CAINFO_BLOB, &roots) && set(t, CURLOPT_CAINFO, nullptr)
         && set(t, CURLOPT_CAPATH, nullptr) && set(t, CURLOPT_PROXY_CAINFO_BLOB, &roots)
         && set(t, CURLOPT_PROXY_CAINFO, nullptr) && set(t, CURLOPT_PROXY_CAPATH, nullptr)
         && set(t, CURLOPT_SSL_VERIFYPEER, 1L) && set(t, CURLOPT_SSL_VERIFYHOST, 2L);
}

struct url_parts {
  std::string scheme;
  std::string host;
};

// The URL as libcurl reads it; nullopt where it cannot.
std::optional<url_parts> parse_url(const detail::curl_library& curl, std::string_view url) {
  struct url_deleter {
    const detail::curl_library* curl;
    void operator()(CURLU* handle) const noexcept { curl->url_cleanup(handle); }
  };
  struct text_deleter {
    const detail::curl_library* curl;
    void operator()(char* text) const noexcept { curl->free(text); }
  };
  using part = std::unique_ptr<char, text_deleter>;
  const std::unique_ptr<CURLU, url_deleter> parsed(curl.url(), url_deleter{&curl});
  if (!parsed
      || curl.url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme_text = nullptr;
  char* host_text = nullptr;
  const bool parts = curl.url_get(parsed.get(), CURLUPART_SCHEME, &scheme_text, 0) == CURLUE_OK
                     && curl.url_get(parsed.get(), CURLUPART_HOST, &host_text, 0) == CURLUE_OK;
  const part scheme(scheme_text, text_deleter{&curl});
  const part host(host_text, text_deleter{&curl});
  if (!parts) return std::nullopt;
  return url_parts{scheme.get(), host.get()};
}

bool is_https(const std::optional<url_parts>& parts) {
  return parts && ::strcasecmp(parts->scheme.c_str(), "https") == 0;
}

}  // namespace

result<bool> is_encrypted_or_loopback(std::string_view url) {
  const auto loaded = detail::curl();
  if (!loaded) return fail(cannot_build(loaded.error().message));
  const auto parts = parse_url(**loaded, url);
  if (!parts) return false;
  if (is_https(parts)) return true;
  if (::strcasecmp(parts->scheme.c_str(), "http") != 0) return false;
  // libcurl hands back a numeric IPv4 host in its dotted form, and an IPv6
  // one in brackets; it answers "localhost" itself, with a loopback address.
  const std::string& name = parts->host;
  if (::strcasecmp(name.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    const std::string inner(name.substr(1, name.size() - 2));
    in6_addr v6{};
    return ::inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

result<client> client::create(options opts) {
  const auto loaded = detail::curl();
  if (!loaded) return fail(cannot_build(loaded.error().message));
  detail::transfer_ptr t(new transfer);
  t->curl = *loaded;
  t->timeout = opts.timeout;
  t->multi = t->curl->multi_init();
  t->easy = t->curl->easy_init();
  if (t->multi == nullptr || t->easy == nullptr) return fail(std::string(cannot_build_text));
  // CURLOPT_PROXY "": requests go straight to their host, whatever proxy
  // the environment names.
  const bool ok =
      set(*t, CURLOPT_ERRORBUFFER, t->error_text) && set(*t, CURLOPT_NOSIGNAL, 1L)
      && set(*t, CURLOPT_PROTOCOLS_STR, "http,https") && set(*t, CURLOPT_FOLLOWLOCATION, 0L)
      && set(*t, CURLOPT_PROXY, "") && set(*t, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      && set(*t, CURLOPT_HEADERFUNCTION, on_header) && set(*t, CURLOPT_HEADERDATA, t.get())
      && set(*t, CURLOPT_WRITEFUNCTION, on_body) && set(*t, CURLOPT_WRITEDATA, t.get())
      && trust_only(*t, opts)
      && (opts.user_agent.empty() || set(*t, CURLOPT_USERAGENT, opts.user_agent.c_str()));
  if (!ok) return fail(cannot_build(curl_text(*t, CURLE_FAILED_INIT)));
  return client(std::move(t), std::move(opts));
}

result<response> client::send(const request& req) && {
  detail::transfer_ptr owned = std::move(m_transfer);
  if (!owned) return fail("this HTTP client has already sent its request");
  transfer& t = *owned;
  t.url = req.url;
  const auto send_error = [&](const std::string& cause) {
    return fail("error sending request for url (" + t.url + "): " + cause);
  };

  const auto add_header = [&](const std::string& line) {
    curl_slist* grown = t.curl->slist_append(t.headers, line.c_str());
    if (grown != nullptr) t.headers = grown;
    return grown != nullptr;
  };
  // An empty "Expect:" keeps libcurl from waiting for a 100 Continue that a
  // server need not send.
  bool ok = add_header("Expect:");
  if (!req.bearer_token.empty()) ok = ok && add_header("Authorization: Bearer " + req.bearer_token);
  if (req.json_body) {
    ok = ok && add_header("Content-Type: application/json");
    t.request_body = *req.json_body;
  }
  ok = ok && set(t, CURLOPT_URL, t.url.c_str()) && set(t, CURLOPT_HTTPHEADER, t.headers);
  // Whatever libcurl would not take for https is judged as clear text.
  if (!is_https(parse_url(*t.curl, t.url))) {
    ok = ok && set(t, CURLOPT_PREREQFUNCTION, on_connected) && set(t, CURLOPT_PREREQDATA, &t);
  }
  if (req.method == method::post) {
    ok = ok && set(t, CURLOPT_POST, 1L) && set(t, CURLOPT_POSTFIELDS, t.request_body.data())
         && set(t, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request_body.size()));
  } else {
    ok = ok && set(t, CURLOPT_HTTPGET, 1L);
  }
  if (!ok) return send_error(curl_text(t, CURLE_FAILED_INIT));
  if (t.curl->multi_add_handle(t.multi, t.easy) != CURLM_OK) {
    return send_error("the request could not be started");
  }
  t.added = true;

  t.head_deadline = clock::now() + t.timeout;
  auto arrived = drive(t, t.head_deadline, [&t] { return t.headers_done; });
  if (!t.refused_server.empty()) return send_error(t.refused_server);
  if (!arrived) return send_error(arrived.error().message);
  if (!t.headers_done) {
    t.curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
  }
  const long status = t.status;
  return response(std::move(owned), status);
}

result<std::string> response::read_body() {
  if (!m_transfer) return fail("error reading response body: it has already been read");
  detail::transfer_ptr owned = std::move(m_transfer);
  transfer& t = *owned;
  auto read = drive(t, clock::now() + t.timeout, [&t] { return t.finished; });
  switch (t.body_refused) {
    case transfer::refusal::too_long:
      return fail("error reading response body: it is longer than " + std::to_string(body_limit)
                  + " bytes");
    case transfer::refusal::out_of_memory:
      return fail("error reading response body: out of memory");
    case transfer::refusal::none:
      break;
  }
  if (!read) return fail("error reading response body: " + read.error().message);
  if (t.outcome != CURLE_OK) return fail("error reading response body: " + curl_text(t, t.outcome));
  return std::move(t.body);
}

}  // namespace vantrel::http
